#pragma once
// Decodes a batch of thumbnails on worker threads and hands the results out in batch order.
//
// The GUI thread calls Take() for result 0, 1, 2, ... while later items decode ahead.
// Look-ahead is bounded, so memory stays bounded whatever the batch size. Cancel() drops
// outstanding work quickly; the destructor cancels and waits for the workers. Each worker
// also reads the file's capture and modification times, so that sorting needs no file access.

#include "capturetime.h"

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

class ThumbnailPool
{
public:
    // threads <= 0: one per core. Prepares metadata reading (InitCaptureTimeReading).
    explicit ThumbnailPool(int threads = 0);
    ~ThumbnailPool();
    ThumbnailPool(const ThumbnailPool &) = delete;
    ThumbnailPool &operator=(const ThumbnailPool &) = delete;

    // Starts a new batch, cancelling any previous one.
    void Start(std::vector<ThumbnailJob> jobs, QSize size, QRgb background);
    // The next result in batch order; blocks until it is ready. Null when the file gave no
    // picture, or when the batch is exhausted or cancelled. times, when given, receives the
    // file's times (kNoTime when there is no result).
    QImage Take(FileTimes *times = nullptr);
    // Drops the rest of the batch.
    void Cancel();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tavrelo
