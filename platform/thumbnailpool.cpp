/*
 * Start stores a batch and rewinds to its first job; each Take then handles one job in list order,
 * so no file is opened until its turn comes.
 */
#include "thumbnailpool.h"

#include "thumbnail.h"

// Stand-in: decodes on the calling thread. Replaced by the threaded pool.
namespace tavrelo {

struct ThumbnailPool::Private
{
    std::vector<ThumbnailJob> jobs;
    std::size_t next = 0;
    QSize size;
    QRgb background = 0;
};

ThumbnailPool::ThumbnailPool(int)
    : d(std::make_unique<Private>())
{}

ThumbnailPool::~ThumbnailPool() = default;

void ThumbnailPool::Start(std::vector<ThumbnailJob> jobs, QSize size, QRgb background)
{
    d->jobs = std::move(jobs);
    d->next = 0;
    d->size = size;
    d->background = background;
}

QImage ThumbnailPool::Take()
{
    // A null image also comes back for a skipped or unreadable job, so it does not prove the batch
    // is spent.
    if (d->next >= d->jobs.size())
        return {};
    const ThumbnailJob &job = d->jobs[d->next++];
    return job.decode ? LoadThumbnail(job.path, d->size, d->background) : QImage();
}

void ThumbnailPool::Cancel()
{
    d->next = d->jobs.size();
}

} // namespace tavrelo
