#include "thumbnailpool.h"

#include "compactthumb.h"
#include "thumbnail.h"

#include <QThread>
#include <QThreadPool>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrelo {

namespace {

// One batch, shared by the pool and its workers; a cancelled batch lives on until its last
// worker has put down the file in its hands.
struct Batch
{
    std::vector<ThumbnailJob> jobs;
    QSize size;
    QRgb background = 0;
    ThumbnailCache cache{{}};
    std::size_t lookAhead = 8;
    bool compact = false;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QImage> results;
    std::vector<Missing> reasons;
    std::vector<QByteArray> compacts;
    std::vector<FileTimes> times;
    std::vector<char> ready;
    std::size_t claimed = 0; // next job a worker takes
    std::size_t taken = 0;   // next result handed out
    bool cancelled = false;

    void Work()
    {
        // Below the GUI thread, which must take events every 50 ms however busy the cores.
        // Linux niceness is per thread; raising it needs no privilege.
        thread_local const bool lowered = setpriority(PRIO_PROCESS, id_t(gettid()), 5) == 0;
        (void)lowered;
        FileBuffer buffer; // one per worker, reused for every file it reads
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return cancelled || claimed >= jobs.size() || claimed < taken + lookAhead;
                });
                if (cancelled || claimed >= jobs.size())
                    return;
                index = claimed++;
            }
            const ThumbnailJob &job = jobs[index];
            Missing missing = Missing::Unsupported;
            QImage image = job.decode
                               ? LoadThumbnail(job.path, size, background, buffer, cache, &missing)
                               : QImage();
            QByteArray compactForm = compact ? CompressThumb(image) : QByteArray();
            const FileTimes fileTimes = ReadFileTimes(job.path);
            {
                std::lock_guard lock(mutex);
                if (cancelled)
                    return;
                results[index] = std::move(image);
                reasons[index] = missing;
                if (compact)
                    compacts[index] = std::move(compactForm);
                times[index] = fileTimes;
                ready[index] = 1;
            }
            changed.notify_all();
        }
    }
};

} // namespace

struct ThumbnailPool::Private
{
    explicit Private(ThumbnailCache thumbnailCache)
        : cache(std::move(thumbnailCache))
    {}

    QThreadPool pool;
    ThumbnailCache cache;
    std::shared_ptr<Batch> batch;
    bool cancelled = false; // by Cancel(), until the next Start()

    void CancelBatch()
    {
        if (!batch)
            return;
        {
            std::lock_guard lock(batch->mutex);
            batch->cancelled = true;
            batch->results.clear();
            batch->compacts.clear();
        }
        batch->changed.notify_all();
        batch.reset();
    }
};

ThumbnailPool::ThumbnailPool(int threads, ThumbnailCache cache)
    : d(std::make_unique<Private>(std::move(cache)))
{
    InitCaptureTimeReading();
    d->pool.setMaxThreadCount(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()));
}

ThumbnailPool::~ThumbnailPool()
{
    d->CancelBatch();
    d->pool.waitForDone();
}

void ThumbnailPool::Start(std::vector<ThumbnailJob> jobs, QSize size, QRgb background, bool compact)
{
    d->CancelBatch();
    d->cancelled = false;
    auto batch = std::make_shared<Batch>();
    batch->jobs = std::move(jobs);
    batch->size = size;
    batch->background = background;
    batch->compact = compact;
    batch->cache = d->cache;
    const int workers = d->pool.maxThreadCount();
    batch->lookAhead = LookAhead();
    batch->results.resize(batch->jobs.size());
    batch->reasons.resize(batch->jobs.size());
    batch->compacts.resize(compact ? batch->jobs.size() : 0);
    batch->times.resize(batch->jobs.size(), FileTimes{});
    batch->ready.resize(batch->jobs.size());
    d->batch = batch;
    const int needed = int(std::min<std::size_t>(std::size_t(workers), batch->jobs.size()));
    for (int i = 0; i < needed; ++i)
        d->pool.start([batch] { batch->Work(); });
}

ThumbnailResult ThumbnailPool::TakeWithin(int timeoutMs)
{
    using Status = ThumbnailResult::Status;
    const std::shared_ptr<Batch> batch = d->batch;
    if (!batch)
        return {d->cancelled ? Status::Cancelled : Status::Exhausted, {}, {}, {}, {}};
    ThumbnailResult result;
    {
        std::unique_lock lock(batch->mutex);
        if (batch->taken >= batch->jobs.size())
            return {Status::Exhausted, {}, {}, {}, {}};
        const bool settled =
            batch->changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                    [&] { return batch->cancelled || batch->ready[batch->taken]; });
        if (batch->cancelled)
            return {Status::Cancelled, {}, {}, {}, {}};
        if (!settled)
            return {Status::NotReady, {}, {}, {}, {}};
        result.image = std::move(batch->results[batch->taken]);
        batch->results[batch->taken] = QImage();
        if (batch->compact)
            result.compact = std::move(batch->compacts[batch->taken]);
        result.status = result.image.isNull() ? Status::NoPicture : Status::Picture;
        result.missing = batch->reasons[batch->taken];
        result.times = batch->times[batch->taken];
        ++batch->taken;
    }
    batch->changed.notify_all();
    return result;
}

void ThumbnailPool::Cancel()
{
    d->cancelled = d->cancelled || d->batch != nullptr;
    d->CancelBatch();
}

std::size_t ThumbnailPool::LookAhead() const
{
    // Enough to keep every worker busy while the GUI thread takes results.
    return std::size_t(std::max(8, 4 * d->pool.maxThreadCount()));
}

} // namespace tavrelo
