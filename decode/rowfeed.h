#pragma once
// How a streaming decoder hands its rows to a RowScaler: at once on the decoding thread, or,
// for the picture someone is waiting for, strip by strip to a second thread that fits them
// while the decoder reads the next ones. The fit of a 12 MP photo to a screen costs about a
// tenth of decoding it; when the program keeps the other core free for that picture (its
// larger view), it then hides behind the decoding. The decoder helper starts that thread
// before it is confined (nothing can start one after) and lends it per request; elsewhere
// every fit runs on the decoding thread. Either way the scaler sees the same rows in the same
// order, so the thumbnail is the same.

#include <cstddef>
#include <vector>

namespace tavrelo {

class RowScaler;

// Starts the fit thread; once, before the process is confined. It lives as long as the
// process.
void StartFitThread();

// While one lives, RowFeeds made on this thread use the fit thread, if it was started and
// lend is true.
class FitAlongside
{
public:
    explicit FitAlongside(bool lend);
    ~FitAlongside();
    FitAlongside(const FitAlongside &) = delete;
    FitAlongside &operator=(const FitAlongside &) = delete;

private:
    bool previous;
};

// The rows of one picture on their way into scaler, each rowBytes long.
class RowFeed
{
public:
    RowFeed(RowScaler &scaler, std::size_t rowBytes);
    // Finish().
    ~RowFeed();
    RowFeed(const RowFeed &) = delete;
    RowFeed &operator=(const RowFeed &) = delete;

    // Where the next row is to be written in full; valid until Done().
    unsigned char *Row();
    // Hands on the row written at Row().
    void Done();
    // Returns once every row handed on is in the scaler. A row got from Row() but never
    // handed on is dropped.
    void Finish();

private:
    void Post();

    RowScaler &scaler;
    std::size_t rowBytes;
    bool alongside;
    unsigned char *current = nullptr;     // the row got from Row()
    std::vector<unsigned char> line;      // the row, when the scaler has no space for it
    std::vector<unsigned char> strips[2]; // alongside: one filled here, one being fitted
    int filling = 0;                      // which strip
    int rows = 0;                         // rows in it
};

} // namespace tavrelo
