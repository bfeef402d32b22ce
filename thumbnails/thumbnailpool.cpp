#include "thumbnailpool.h"

#include "compactthumb.h"

#include "decode/capturetime.h"
#include "decode/decode.h"

#include <QThread>
#include <QThreadPool>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrelo {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

Missing OpenFailure(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return Missing::Permission;
    case ENOENT:
    case ENOTDIR:
        return Missing::Vanished;
    default:
        return Missing::Unreadable;
    }
}

struct Decoded
{
    QImage image;
    Missing missing = Missing::Unsupported;
    FileTimes times;
    bool cancelled = false;
};

// One batch, shared by the pool and its workers; a cancelled batch lives on until its last
// worker has put down the file in its hands.
struct Batch
{
    std::vector<ThumbnailJob> jobs;
    QSize size;
    QRgb background = 0;
    ThumbnailCache cache{{}};
    DecoderSettings decoder;
    std::size_t lookAhead = 8;
    bool compact = false;
    // Readable once the batch is cancelled, so that a worker waiting on its helper stops.
    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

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

    ~Batch()
    {
        if (cancelFd >= 0)
            ::close(cancelFd);
    }

    void Cancel()
    {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            results.clear();
            compacts.clear();
        }
        const std::uint64_t one = 1;
        if (cancelFd >= 0)
            (void)!::write(cancelFd, &one, sizeof one);
        changed.notify_all();
    }

    // The decode, in a helper or (benchmarks) here, of the open file fd. size empty: only
    // the capture time.
    DecoderProcess::Outcome DecodeOpen(int fd, QSize wanted, bool keep, DecoderProcess *helper,
                                       FileBuffer &buffer)
    {
        DecodeRequest request;
        request.width = std::uint32_t(wanted.width());
        request.height = std::uint32_t(wanted.height());
        request.background = background;
        if (keep)
            std::copy(ThumbnailCache::kBucketSides.begin(), ThumbnailCache::kBucketSides.end(),
                      request.keepSides.begin());
        if (helper != nullptr)
            return helper->Decode(fd, request, cancelFd);
        DecoderProcess::Outcome outcome;
        DecodedFile decoded;
        if (!wanted.isEmpty())
            outcome.thumbnail = DecodeDescriptor(fd, wanted, background, buffer,
                                                 keep ? &decoded : nullptr, &outcome.missing);
        if (keep)
            outcome.kept = decoded.picture;
        outcome.capture = FileCaptureTime(fd, buffer);
        buffer.Trim();
        return outcome;
    }

    Decoded DecodeJob(const ThumbnailJob &job, DecoderProcess *helper, FileBuffer &buffer)
    {
        Decoded out;
        // Non-blocking, so that a FIFO cannot hang us; only regular files are read.
        const int fd = ::open(job.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (job.decode)
                out.missing = OpenFailure(errno);
            return out;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            if (job.decode)
                out.missing = Missing::Unreadable;
            return out;
        }
        out.times.modified = std::int64_t(st.st_mtim.tv_sec) * kNanosPerSecond + st.st_mtim.tv_nsec;
        out.times.capture = out.times.modified;
        out.times.file = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
        if (!job.decode) {
            ::close(fd);
            return out;
        }
        // Cache entries are read here, not in a helper: they are written by the user's own
        // programs, and libpng reads them after a size check (thumbcache.cpp).
        const ThumbnailCache::Key key = cache.KeyOf(job.path);
        if (key.served)
            out.image = cache.Find(key, st.st_mtime, size, background);
        const bool keep = key.served && out.image.isNull();
        DecoderProcess::Outcome outcome =
            DecodeOpen(fd, out.image.isNull() ? size : QSize(), keep, helper, buffer);
        ::close(fd);
        out.cancelled = outcome.cancelled;
        if (out.image.isNull()) {
            out.image = std::move(outcome.thumbnail);
            out.missing = outcome.missing;
            if (!out.image.isNull() && !outcome.kept.isNull())
                cache.Store(key, st.st_mtime, st.st_size, outcome.kept, size);
        }
        if (!out.image.isNull())
            out.missing = Missing::None;
        if (outcome.capture)
            out.times.capture = *outcome.capture;
        return out;
    }

    void Work()
    {
        // Below the GUI thread, which must take events every 50 ms however busy the cores.
        // Linux niceness is per thread; raising it needs no privilege.
        thread_local const bool lowered = setpriority(PRIO_PROCESS, id_t(gettid()), 5) == 0;
        (void)lowered;
        std::optional<DecoderProcess> helper;
        if (!decoder.inProcess)
            helper.emplace(decoder);
        FileBuffer buffer; // in-process only: one per worker, reused for every file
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
            Decoded decoded = DecodeJob(jobs[index], helper ? &*helper : nullptr, buffer);
            QByteArray compactForm = compact ? CompressThumb(decoded.image) : QByteArray();
            {
                std::lock_guard lock(mutex);
                if (cancelled || decoded.cancelled)
                    return;
                results[index] = std::move(decoded.image);
                reasons[index] = decoded.missing;
                if (compact)
                    compacts[index] = std::move(compactForm);
                times[index] = decoded.times;
                ready[index] = 1;
            }
            changed.notify_all();
        }
    }
};

} // namespace

struct ThumbnailPool::Private
{
    Private(ThumbnailCache thumbnailCache, DecoderSettings settings)
        : cache(std::move(thumbnailCache))
        , decoder(std::move(settings))
    {}

    QThreadPool pool;
    ThumbnailCache cache;
    DecoderSettings decoder;
    std::shared_ptr<Batch> batch;
    bool cancelled = false; // by Cancel(), until the next Start()

    void CancelBatch()
    {
        if (!batch)
            return;
        batch->Cancel();
        batch.reset();
    }
};

ThumbnailPool::ThumbnailPool(int threads, ThumbnailCache cache, DecoderSettings decoder)
    : d(std::make_unique<Private>(std::move(cache), std::move(decoder)))
{
    if (d->decoder.inProcess)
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
    batch->decoder = d->decoder;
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
