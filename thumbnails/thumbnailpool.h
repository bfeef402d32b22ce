#pragma once
// Decodes a batch of thumbnails in decoder helper processes and hands the results out in
// batch order.
//
// Each worker thread is a broker: it opens a file and checks what it is (never the GUI
// thread's work: a card reader or a network mount may block), looks it up in the shared cache,
// and hands the descriptor to its own helper (decoderprocess.h), which decodes it confined. A
// helper that crashes or overruns the budget costs that one file (its reason says why) and is
// replaced for the next; a file that ended a helper is not tried again. Helpers live while a
// batch has work and end with it, on Cancel() and in the destructor too.
//
// The GUI thread calls TakeWithin() for result 0, 1, 2, ... while later items decode ahead;
// it waits at most the time it asks for, so it can keep handling events however long one
// file takes. Look-ahead is bounded, so memory stays bounded whatever the batch size.
// Cancel() drops outstanding work at once: a helper still decoding is ended. The destructor
// cancels and waits for the workers. Each result carries the file's capture and modification
// times, so that sorting needs no file access. With a cache, files are looked up in the
// desktop's thumbnail cache first and stored there after decoding.
//
// Besides batches, single urgent requests (Request) are served by the same workers and
// helpers, each ahead of any batch work: a worker finishes the file in its hands, then takes
// the urgent requests first (lane Now before lane Soon, in order; Soon waits while a Now
// request decodes, so that the picture looked at has the cores), then the batch. A request
// gives a ticket; Take() hands out its result once, waiting at most the time it asks for;
// Drop() forgets a ticket no longer wanted (a result decoding is thrown away when done), so
// that only wanted results are held. Standby keeps one idle worker with a running helper, so
// that a request does not pay for a helper's start; without it idle workers end with their
// helpers. Urgent requests skip the shared cache (they are larger than its entries).
//
// Two-phase loading: a batch job may take a stand-in (ThumbnailJob::standIn), the Exif
// thumbnail of a JPEG (decode/standin.h), which costs a small fraction of decoding the
// photo; such a result says so and is never stored in the shared cache. The true thumbnails
// then come through lane Later: requests served after every other kind of work, so that they
// yield to what the user does, looked up in and stored to the shared cache like batch work.
// TakeLater() hands out the finished ones in the order they finished.

#include "decode/missing.h"
#include "decoderprocess.h"
#include "filetimes.h"
#include "thumbcache.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrelo {

struct ThumbnailJob
{
    std::string path;
    bool decode = true;   // false: no decoding, the result is a null image (the placeholder)
    bool standIn = false; // a plausible Exif thumbnail may stand in for the thumbnail
    // Files whose identity the result brings beside the file's (the pictures of its shot):
    // looked at on the worker, not on the thread that lists a folder.
    std::vector<std::string> companions{};
};

struct ThumbnailResult
{
    enum class Status {
        Picture,   // image holds the thumbnail
        NoPicture, // the file gave none, or was not to be decoded: the placeholder
        NotReady,  // not decoded within the wait; take it again
        Cancelled, // the batch was cancelled
        Exhausted, // every result was taken, or there is no batch
    };
    Status status = Status::Exhausted;
    QImage image;
    // With NoPicture, why there is none; a job not to be decoded gives Unsupported.
    Missing missing = Missing::None;
    FileTimes times;      // of the file, with a picture or without
    QByteArray compact;   // the picture's compact form, when the batch makes them
    bool standIn = false; // image is a stand-in, to be replaced by the true thumbnail
    // The identities of the job's companions, in their order; unknown where one could not be
    // looked at. Batch results only.
    std::vector<FileIdentity> companionFiles{};
};

// A request's place in the queue: Now (what is looked at) before Soon (what may be looked at
// next), both before batch work; Later after it.
enum class Urgency { Now, Soon, Later };

using Ticket = std::uint64_t;

class ThumbnailPool
{
public:
    // threads <= 0: one per core. The default cache is off.
    explicit ThumbnailPool(int threads = 0, ThumbnailCache cache = ThumbnailCache({}),
                           DecoderSettings decoder = {});
    ~ThumbnailPool();
    ThumbnailPool(const ThumbnailPool &) = delete;
    ThumbnailPool &operator=(const ThumbnailPool &) = delete;

    // Starts a new batch, cancelling any previous one. compact: each picture comes with its
    // compact form too (CompressThumb), made on the workers.
    void Start(std::vector<ThumbnailJob> jobs, QSize size, QRgb background, bool compact = false);
    // The next result in batch order, waiting at most timeoutMs for it (0: only looks).
    ThumbnailResult TakeWithin(int timeoutMs);
    // Drops the rest of the batch.
    void Cancel();
    // How many results a batch decodes ahead of the one taken at most, held until taken.
    std::size_t LookAhead() const;

    // Queues one file for a thumbnail of size (the picture fitted into it), ahead of batch
    // work. Never 0.
    Ticket Request(ThumbnailJob job, QSize size, QRgb background, Urgency urgency);
    // Moves a queued request to the front of lane Now; a request already decoding is left.
    void Hurry(Ticket ticket);
    // The result of ticket, waiting at most timeoutMs (0: only looks): Picture or NoPicture
    // once (the ticket then ends), NotReady meanwhile, Exhausted for an unknown or ended
    // ticket.
    ThumbnailResult Take(Ticket ticket, int timeoutMs);
    // Forgets ticket and its result; unknown tickets are ignored.
    void Drop(Ticket ticket);
    // The finished requests of lane Later with their results, in the order they finished;
    // their tickets end.
    std::vector<std::pair<Ticket, ThumbnailResult>> TakeLater();
    // Forgets every request of lane Later and its result; one decoding now is thrown away
    // when done.
    void DropLater();
    // Requests of lane Later queued or decoding, not taken yet.
    std::size_t LaterPending() const;
    // Tickets known now (queued, decoding, or with a result not taken yet).
    std::size_t Tickets() const;
    // on: one idle worker stays, its helper started and ready; off: idle workers end, and
    // their helpers with them.
    void SetStandby(bool on);
    // Decoder helpers running now, for tests.
    std::vector<pid_t> HelperPids() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tavrelo
