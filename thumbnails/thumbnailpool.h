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

#include "decode/missing.h"
#include "decoderprocess.h"
#include "filetimes.h"
#include "thumbcache.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

namespace tavrelo {

struct ThumbnailJob
{
    std::string path;
    bool decode = true; // false: no decoding, the result is a null image (the placeholder)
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
    FileTimes times;    // of the file, with a picture or without
    QByteArray compact; // the picture's compact form, when the batch makes them
};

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

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tavrelo
