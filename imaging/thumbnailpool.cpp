/*
 * Decodes a list of jobs on a thread pool and hands the images out in job order. Start puts the
 * jobs into a shared Batch and queues Work loops on the pool; each loop claims an index, decodes
 * without the lock and stores the result under that index, while Take waits for the next index in
 * line. The batch mutex guards the counters, flags and results, and one condition variable wakes
 * workers and Take alike.
 */
#include "thumbnailpool.h"

#include "thumbnail.h"

#include <QThread>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>

namespace tavrelo {

namespace {

// One batch, shared by the pool and its workers; a cancelled batch lives on until its last
// worker has put down the file in its hands.
struct Batch
{
    // Start fills these four in before it queues a worker and nothing changes them later, so they
    // are read without the lock.
    std::vector<ThumbnailJob> jobs;
    QSize size;
    QRgb background = 0;
    std::size_t lookAhead = 8;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QImage> results;
    std::vector<FileTimes> times;
    // Set for null images too, so a file without a picture does not stall Take.
    std::vector<char> ready;
    std::size_t claimed = 0; // next job a worker takes
    std::size_t taken = 0;   // next result Take() hands out
    bool cancelled = false;

    void Work()
    {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                // With lookAhead 8 and taken 0, jobs 0 to 7 can be claimed; job 8 waits until Take
                // has moved taken to 1.
                changed.wait(lock, [&] {
                    return cancelled || claimed >= jobs.size() || claimed < taken + lookAhead;
                });
                if (cancelled || claimed >= jobs.size())
                    return;
                index = claimed++;
            }
            const ThumbnailJob &job = jobs[index];
            QImage image = job.decode ? LoadThumbnail(job.path, size, background) : QImage();
            const FileTimes fileTimes = ReadFileTimes(job.path);
            {
                std::lock_guard lock(mutex);
                // A cancel during decoding has emptied results, so storing at index would write
                // past its end.
                if (cancelled)
                    return;
                results[index] = std::move(image);
                times[index] = fileTimes;
                ready[index] = 1;
            }
            // Workers and Take wait on the same variable; waking just one could pick a worker and
            // leave Take asleep.
            changed.notify_all();
        }
    }
};

} // namespace

struct ThumbnailPool::Private
{
    QThreadPool pool;
    std::shared_ptr<Batch> batch;

    void CancelBatch()
    {
        if (!batch)
            return;
        {
            std::lock_guard lock(batch->mutex);
            batch->cancelled = true;
            batch->results.clear();
        }
        batch->changed.notify_all();
        // Drops the pool's reference only; each worker's lambda holds its own until Work returns.
        batch.reset();
    }
};

ThumbnailPool::ThumbnailPool(int threads)
    : d(std::make_unique<Private>())
{
    InitCaptureTimeReading();
    d->pool.setMaxThreadCount(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()));
}

ThumbnailPool::~ThumbnailPool()
{
    // Cancelling has to come first: a worker waiting at the look-ahead limit would otherwise keep
    // waitForDone from returning.
    d->CancelBatch();
    d->pool.waitForDone();
}

void ThumbnailPool::Start(std::vector<ThumbnailJob> jobs, QSize size, QRgb background)
{
    d->CancelBatch();
    auto batch = std::make_shared<Batch>();
    batch->jobs = std::move(jobs);
    batch->size = size;
    batch->background = background;
    const int workers = d->pool.maxThreadCount();
    // Enough to keep every worker busy while the GUI thread takes results.
    batch->lookAhead = std::size_t(std::max(8, 4 * workers));
    batch->results.resize(batch->jobs.size());
    batch->times.resize(batch->jobs.size(), FileTimes{});
    batch->ready.resize(batch->jobs.size());
    d->batch = batch;
    // Three jobs on eight threads queue three loops, and an empty batch queues none.
    const int needed = int(std::min<std::size_t>(std::size_t(workers), batch->jobs.size()));
    for (int i = 0; i < needed; ++i)
        d->pool.start([batch] { batch->Work(); });
}

QImage ThumbnailPool::Take(FileTimes *times)
{
    if (times)
        *times = FileTimes{};
    const std::shared_ptr<Batch> batch = d->batch;
    if (!batch)
        return {};
    QImage image;
    {
        std::unique_lock lock(batch->mutex);
        if (batch->taken >= batch->jobs.size())
            return {};
        batch->changed.wait(lock, [&] { return batch->cancelled || batch->ready[batch->taken]; });
        if (batch->cancelled)
            return {};
        image = std::move(batch->results[batch->taken]);
        batch->results[batch->taken] = QImage();
        if (times)
            *times = batch->times[batch->taken];
        ++batch->taken;
    }
    batch->changed.notify_all();
    return image;
}

void ThumbnailPool::Cancel()
{
    d->CancelBatch();
}

} // namespace tavrelo
