#include "thumbnailpool.h"

#include "compactthumb.h"

#include "base/cputime.h"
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
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>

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
    bool standIn = false;
    std::vector<FileIdentity> companionFiles;
};

// The decode, in a helper or (benchmarks) here, of the open file fd. wanted empty: only the
// capture time.
DecoderProcess::Outcome DecodeOpen(int fd, QSize wanted, QRgb background,
                                   const ThumbnailCache *keepFor, bool standIn,
                                   std::optional<int> lowerTo, DecoderProcess *helper,
                                   FileBuffer &buffer, int cancelFd)
{
    DecodeRequest request;
    request.standIn = standIn ? 1 : 0;
    request.urgent = lowerTo ? 0 : 1;
    request.niceness = lowerTo.value_or(0);
    // An empty size (QSize() is -1 x -1) asks for the capture time alone: 0 x 0.
    request.width = std::uint32_t(std::max(0, wanted.width()));
    request.height = std::uint32_t(std::max(0, wanted.height()));
    request.background = background;
    if (keepFor != nullptr) {
        std::copy(ThumbnailCache::kBucketSides.begin(), ThumbnailCache::kBucketSides.end(),
                  request.keepSides.begin());
        request.keepFromMicros = keepFor->WorthFromMicros();
    }
    if (helper != nullptr)
        return helper->Decode(fd, request, cancelFd);
    DecoderProcess::Outcome outcome;
    DecodedFile decoded;
    bool keep = keepFor != nullptr;
    const std::int64_t started = ThreadCpuMicros();
    if (standIn && !wanted.isEmpty()) {
        outcome.thumbnail = StandInDescriptor(fd, wanted, background, buffer);
        outcome.standIn = !outcome.thumbnail.isNull();
        keep = keep && !outcome.standIn;
    }
    if (!wanted.isEmpty() && !outcome.standIn)
        outcome.thumbnail = DecodeDescriptor(fd, wanted, background, buffer,
                                             keep ? &decoded : nullptr, &outcome.missing);
    if (keep && keepFor->WorthStoring(decoded.picture, wanted, ThreadCpuMicros() - started))
        outcome.kept = decoded.picture;
    outcome.capture = FileCaptureTime(fd, buffer);
    buffer.Trim();
    return outcome;
}

// One file at size. With cache, it is looked up there first and stored there after decoding.
// lowerTo: for work nobody is looking at, the niceness this worker thread and its helper go to,
// for good; none for someone looking (lanes Now and Soon).
Decoded DecodeJob(const ThumbnailJob &job, QSize size, QRgb background, const ThumbnailCache *cache,
                  std::optional<int> lowerTo, DecoderProcess *helper, FileBuffer &buffer,
                  int cancelFd)
{
    if (lowerTo) {
        // Below the GUI thread, which must take events every 50 ms however busy the cores.
        // Linux niceness is per thread; raising it needs no privilege.
        thread_local const bool lowered = setpriority(PRIO_PROCESS, id_t(gettid()), *lowerTo) == 0;
        (void)lowered;
    }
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
    for (const std::string &companion : job.companions) {
        FileIdentity &file = out.companionFiles.emplace_back();
        if (struct stat cst; ::fstatat(AT_FDCWD, companion.c_str(), &cst, AT_SYMLINK_NOFOLLOW) == 0)
            file = {std::uint64_t(cst.st_dev), std::uint64_t(cst.st_ino)};
    }
    if (!job.decode) {
        ::close(fd);
        return out;
    }
    // Cache entries are read here, not in a helper: they are written by the user's own
    // programs, and libpng reads them after a size check (thumbcache.cpp).
    ThumbnailCache::Key key;
    if (cache != nullptr)
        key = cache->KeyOf(job.path);
    EntryCapture cached;
    if (key.served)
        out.image = cache->Find(key, st.st_mtime, size, background, &cached);
    if (!out.image.isNull() && cached.known) {
        // The entry knows the capture time too: no decoder is needed.
        ::close(fd);
        out.missing = Missing::None;
        if (cached.time)
            out.times.capture = *cached.time;
        return out;
    }
    const bool keep = key.served && out.image.isNull();
    DecoderProcess::Outcome outcome =
        DecodeOpen(fd, out.image.isNull() ? size : QSize(), background, keep ? cache : nullptr,
                   job.standIn && out.image.isNull(), lowerTo, helper, buffer, cancelFd);
    ::close(fd);
    out.cancelled = outcome.cancelled;
    out.standIn = outcome.standIn;
    if (out.image.isNull()) {
        out.image = std::move(outcome.thumbnail);
        out.missing = outcome.missing;
        if (!out.image.isNull() && !outcome.kept.isNull())
            cache->Store(key, st.st_mtime, st.st_size, outcome.kept, size, {true, outcome.capture});
    }
    if (!out.image.isNull())
        out.missing = Missing::None;
    if (outcome.capture)
        out.times.capture = *outcome.capture;
    return out;
}

// One batch. Guarded by the core's mutex; a cancelled batch lives on until its last worker
// has put down the file in its hands.
struct Batch
{
    std::vector<ThumbnailJob> jobs;
    QSize size;
    QRgb background = 0;
    std::size_t lookAhead = 8;
    bool compact = false;
    // Readable once the batch is cancelled, so that a worker waiting on its helper stops.
    const int cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    std::vector<QImage> results;
    std::vector<Missing> reasons;
    std::vector<QByteArray> compacts;
    std::vector<FileTimes> times;
    std::vector<std::vector<FileIdentity>> companionFiles;
    std::vector<char> ready;
    std::vector<char> standIns;
    std::size_t claimed = 0; // next job a worker takes
    std::size_t taken = 0;   // next result handed out
    bool cancelled = false;

    ~Batch()
    {
        if (cancelFd >= 0)
            ::close(cancelFd);
    }

    bool Claimable() const
    {
        return !cancelled && claimed < jobs.size() && claimed < taken + lookAhead;
    }
    // Work is left that a worker will be able to claim once results are taken.
    bool Pending() const { return !cancelled && claimed < jobs.size(); }
};

struct Urgent
{
    Ticket ticket = 0;
    ThumbnailJob job;
    QSize size;
    QRgb background = 0;
};

struct TicketState
{
    bool done = false;
    bool later = false;
    Decoded result;
};

ThumbnailResult ResultOf(Decoded decoded)
{
    ThumbnailResult result;
    result.status = decoded.image.isNull() ? ThumbnailResult::Status::NoPicture
                                           : ThumbnailResult::Status::Picture;
    result.image = std::move(decoded.image);
    result.missing = decoded.missing;
    result.times = decoded.times;
    result.standIn = decoded.standIn;
    return result;
}

// What the pool and its workers share, under one mutex.
struct Core
{
    Core(ThumbnailCache thumbnailCache, DecoderSettings settings)
        : cache(std::move(thumbnailCache))
        , decoder(std::move(settings))
    {}
    ~Core()
    {
        if (closeFd >= 0)
            ::close(closeFd);
    }

    const ThumbnailCache cache;
    const DecoderSettings decoder;
    // Work nobody looks at runs five steps below the thread that made the pool (the GUI's).
    const int batchNiceness = [] {
        errno = 0;
        const int own = getpriority(PRIO_PROCESS, id_t(gettid()));
        return errno == 0 ? std::min(own + 5, 19) : 5;
    }();
    // Readable once the pool closes: every helper wait ends.
    const int closeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<Batch> batch;
    std::deque<Urgent> now, soon, later;
    std::vector<Ticket> laterDone; // finished tickets of lane Later, not taken yet
    std::unordered_map<Ticket, TicketState> tickets; // queued, decoding or done
    Ticket nextTicket = 1;
    int workers = 0; // started and not ended
    int idle = 0;    // of them, waiting for work
    bool standby = false;
    bool closing = false;
    std::map<int, pid_t> helpers; // worker number -> its helper, while it runs
    int nextWorker = 0;

    int nowDecoding = 0; // requests of lane Now in a worker's hands

    // Lane Soon waits while a Now request decodes, so that what is looked at has the cores.
    bool HasUrgent() const { return !now.empty() || (!soon.empty() && nowDecoding == 0); }
    Urgent PopUrgent()
    {
        std::deque<Urgent> &lane = now.empty() ? soon : now;
        Urgent next = std::move(lane.front());
        lane.pop_front();
        return next;
    }

    void Work()
    {
        std::optional<DecoderProcess> helper;
        if (!decoder.inProcess)
            helper.emplace(decoder);
        FileBuffer buffer; // in-process only: one per worker, reused for every file
        std::unique_lock lock(mutex);
        const int self = nextWorker++;
        bool prepared = false;
        const auto noteHelper = [&] {
            if (helper && helper->Pid() != 0)
                helpers[self] = helper->Pid();
            else
                helpers.erase(self);
        };
        for (;;) {
            if (closing)
                break;
            if (HasUrgent()) {
                const bool first = !now.empty();
                Urgent urgent = PopUrgent();
                nowDecoding += first ? 1 : 0;
                lock.unlock();
                Decoded decoded =
                    DecodeJob(urgent.job, urgent.size, urgent.background, nullptr, std::nullopt,
                              helper ? &*helper : nullptr, buffer, closeFd);
                lock.lock();
                nowDecoding -= first ? 1 : 0;
                noteHelper();
                // A dropped ticket is gone from the map: its result goes too.
                if (auto it = tickets.find(urgent.ticket); it != tickets.end()) {
                    it->second.done = true;
                    it->second.result = std::move(decoded);
                }
                changed.notify_all();
                continue;
            }
            if (batch && batch->Claimable()) {
                const std::shared_ptr<Batch> own = batch;
                const std::size_t index = own->claimed++;
                lock.unlock();
                Decoded decoded =
                    DecodeJob(own->jobs[index], own->size, own->background, &cache, batchNiceness,
                              helper ? &*helper : nullptr, buffer, own->cancelFd);
                QByteArray compactForm = own->compact ? CompressThumb(decoded.image) : QByteArray();
                lock.lock();
                noteHelper();
                if (!own->cancelled && !decoded.cancelled) {
                    own->results[index] = std::move(decoded.image);
                    own->reasons[index] = decoded.missing;
                    if (own->compact)
                        own->compacts[index] = std::move(compactForm);
                    own->times[index] = decoded.times;
                    own->companionFiles[index] = std::move(decoded.companionFiles);
                    own->standIns[index] = decoded.standIn ? 1 : 0;
                    own->ready[index] = 1;
                }
                changed.notify_all();
                continue;
            }
            if (!later.empty() && nowDecoding == 0) {
                Urgent next = std::move(later.front());
                later.pop_front();
                lock.unlock();
                Decoded decoded =
                    DecodeJob(next.job, next.size, next.background, &cache, batchNiceness,
                              helper ? &*helper : nullptr, buffer, closeFd);
                lock.lock();
                noteHelper();
                if (auto it = tickets.find(next.ticket); it != tickets.end()) {
                    it->second.done = true;
                    it->second.result = std::move(decoded);
                    laterDone.push_back(next.ticket);
                }
                changed.notify_all();
                continue;
            }
            // Nothing to claim now. Stay for a batch held back by its look-ahead, and one
            // worker stays on standby; the others end, and their helpers with them.
            const bool batchPending = batch && batch->Pending();
            if (!batchPending && (!standby || idle > 0))
                break;
            if (standby && helper && helper->Pid() == 0 && !prepared) {
                prepared = true; // once: a helper that cannot start is not tried in a loop
                lock.unlock();
                helper->Prepare();
                lock.lock();
                noteHelper();
                continue;
            }
            ++idle;
            changed.wait(lock);
            --idle;
        }
        helpers.erase(self);
        --workers;
        lock.unlock();
        helper.reset(); // ends the helper outside the lock
        changed.notify_all();
    }
};

} // namespace

struct ThumbnailPool::Private
{
    Private(ThumbnailCache thumbnailCache, DecoderSettings settings)
        : core(std::make_shared<Core>(std::move(thumbnailCache), std::move(settings)))
    {}

    QThreadPool pool;
    std::shared_ptr<Core> core;
    bool cancelled = false; // by Cancel(), until the next Start()

    // Under core's mutex: starts workers until wanted run (at most the pool's threads).
    void StartWorkers(int wanted)
    {
        wanted = std::min(wanted, pool.maxThreadCount());
        while (core->workers < wanted) {
            ++core->workers;
            pool.start([core = core] { core->Work(); });
        }
    }

    void CancelBatch()
    {
        std::shared_ptr<Batch> batch;
        {
            std::lock_guard lock(core->mutex);
            batch = std::move(core->batch);
            if (!batch)
                return;
            batch->cancelled = true;
            batch->results.clear();
            batch->compacts.clear();
        }
        const std::uint64_t one = 1;
        if (batch->cancelFd >= 0)
            (void)!::write(batch->cancelFd, &one, sizeof one);
        core->changed.notify_all();
    }
};

ThumbnailPool::ThumbnailPool(int threads, ThumbnailCache cache, DecoderSettings decoder)
    : d(std::make_unique<Private>(std::move(cache), std::move(decoder)))
{
    if (d->core->decoder.inProcess)
        InitCaptureTimeReading();
    d->pool.setMaxThreadCount(threads > 0 ? threads : std::max(1, QThread::idealThreadCount()));
    // A worker that did batch work stays below normal priority; a thread is not reused, so
    // that every worker starts at the priority of the thread that asks.
    d->pool.setExpiryTimeout(0);
}

ThumbnailPool::~ThumbnailPool()
{
    d->CancelBatch();
    {
        std::lock_guard lock(d->core->mutex);
        d->core->closing = true;
    }
    const std::uint64_t one = 1;
    if (d->core->closeFd >= 0)
        (void)!::write(d->core->closeFd, &one, sizeof one);
    d->core->changed.notify_all();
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
    batch->lookAhead = LookAhead();
    batch->results.resize(batch->jobs.size());
    batch->reasons.resize(batch->jobs.size());
    batch->compacts.resize(compact ? batch->jobs.size() : 0);
    batch->times.resize(batch->jobs.size(), FileTimes{});
    batch->companionFiles.resize(batch->jobs.size());
    batch->ready.resize(batch->jobs.size());
    batch->standIns.resize(batch->jobs.size());
    {
        std::lock_guard lock(d->core->mutex);
        d->core->batch = batch;
        d->StartWorkers(
            int(std::min<std::size_t>(std::size_t(d->pool.maxThreadCount()), batch->jobs.size())));
    }
    d->core->changed.notify_all();
}

ThumbnailResult ThumbnailPool::TakeWithin(int timeoutMs)
{
    using Status = ThumbnailResult::Status;
    Core &core = *d->core;
    ThumbnailResult result;
    {
        std::unique_lock lock(core.mutex);
        const std::shared_ptr<Batch> batch = core.batch;
        if (!batch)
            return {d->cancelled ? Status::Cancelled : Status::Exhausted, {}, {}, {}, {}};
        if (batch->taken >= batch->jobs.size())
            return {Status::Exhausted, {}, {}, {}, {}};
        const bool settled =
            core.changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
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
        result.companionFiles = std::move(batch->companionFiles[batch->taken]);
        result.standIn = batch->standIns[batch->taken] != 0;
        ++batch->taken;
    }
    core.changed.notify_all();
    return result;
}

void ThumbnailPool::Cancel()
{
    {
        std::lock_guard lock(d->core->mutex);
        d->cancelled = d->cancelled || d->core->batch != nullptr;
    }
    d->CancelBatch();
}

std::size_t ThumbnailPool::LookAhead() const
{
    // Enough to keep every worker busy while the GUI thread takes results.
    return std::size_t(std::max(8, 4 * d->pool.maxThreadCount()));
}

Ticket ThumbnailPool::Request(ThumbnailJob job, QSize size, QRgb background, Urgency urgency)
{
    Core &core = *d->core;
    Ticket ticket;
    {
        std::lock_guard lock(core.mutex);
        ticket = core.nextTicket++;
        core.tickets.emplace(ticket, TicketState{false, urgency == Urgency::Later, {}});
        (urgency == Urgency::Now    ? core.now
         : urgency == Urgency::Soon ? core.soon
                                    : core.later)
            .push_back({ticket, std::move(job), size, background});
        if (core.idle == 0)
            d->StartWorkers(core.workers + 1);
    }
    core.changed.notify_all();
    return ticket;
}

void ThumbnailPool::Hurry(Ticket ticket)
{
    Core &core = *d->core;
    std::lock_guard lock(core.mutex);
    for (std::deque<Urgent> *lane : {&core.soon, &core.now}) {
        const auto it = std::find_if(lane->begin(), lane->end(),
                                     [&](const Urgent &urgent) { return urgent.ticket == ticket; });
        if (it != lane->end()) {
            Urgent moved = std::move(*it);
            lane->erase(it);
            core.now.push_front(std::move(moved));
            return;
        }
    }
}

ThumbnailResult ThumbnailPool::Take(Ticket ticket, int timeoutMs)
{
    using Status = ThumbnailResult::Status;
    Core &core = *d->core;
    std::unique_lock lock(core.mutex);
    auto it = core.tickets.find(ticket);
    if (it == core.tickets.end())
        return {Status::Exhausted, {}, {}, {}, {}};
    const bool settled =
        core.changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [&] {
            it = core.tickets.find(ticket);
            return it == core.tickets.end() || it->second.done;
        });
    if (it == core.tickets.end())
        return {Status::Exhausted, {}, {}, {}, {}};
    if (!settled)
        return {Status::NotReady, {}, {}, {}, {}};
    Decoded decoded = std::move(it->second.result);
    if (it->second.later)
        std::erase(core.laterDone, ticket);
    core.tickets.erase(it);
    return ResultOf(std::move(decoded));
}

std::vector<std::pair<Ticket, ThumbnailResult>> ThumbnailPool::TakeLater()
{
    Core &core = *d->core;
    std::vector<std::pair<Ticket, ThumbnailResult>> results;
    std::lock_guard lock(core.mutex);
    for (const Ticket ticket : core.laterDone) {
        const auto it = core.tickets.find(ticket);
        if (it == core.tickets.end())
            continue; // dropped meanwhile
        results.emplace_back(ticket, ResultOf(std::move(it->second.result)));
        core.tickets.erase(it);
    }
    core.laterDone.clear();
    return results;
}

void ThumbnailPool::Drop(Ticket ticket)
{
    Core &core = *d->core;
    std::lock_guard lock(core.mutex);
    if (core.tickets.erase(ticket) == 0)
        return;
    for (std::deque<Urgent> *lane : {&core.now, &core.soon, &core.later})
        std::erase_if(*lane, [&](const Urgent &urgent) { return urgent.ticket == ticket; });
}

void ThumbnailPool::DropLater()
{
    Core &core = *d->core;
    std::lock_guard lock(core.mutex);
    core.later.clear();
    core.laterDone.clear();
    // One still decoding finds its ticket gone and throws its result away.
    std::erase_if(core.tickets, [](const auto &item) { return item.second.later; });
}

std::size_t ThumbnailPool::LaterPending() const
{
    std::lock_guard lock(d->core->mutex);
    return std::size_t(std::count_if(d->core->tickets.begin(), d->core->tickets.end(),
                                     [](const auto &item) { return item.second.later; }));
}

std::size_t ThumbnailPool::Tickets() const
{
    std::lock_guard lock(d->core->mutex);
    return d->core->tickets.size();
}

void ThumbnailPool::SetStandby(bool on)
{
    Core &core = *d->core;
    {
        std::lock_guard lock(core.mutex);
        core.standby = on;
        if (on && core.workers == 0)
            d->StartWorkers(1);
    }
    core.changed.notify_all();
}

std::vector<pid_t> ThumbnailPool::HelperPids() const
{
    std::lock_guard lock(d->core->mutex);
    std::vector<pid_t> pids;
    for (const auto &[worker, pid] : d->core->helpers)
        pids.push_back(pid);
    return pids;
}

} // namespace tavrelo
