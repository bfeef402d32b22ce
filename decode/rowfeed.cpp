#include "rowfeed.h"

#include "scaler.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrelo {

namespace {

// Rows per strip: small enough that the last strip's fit, which nothing hides, is short;
// large enough that the two threads meet rarely.
constexpr int kStripRows = 16;

// One strip at a time, handed over under the lock.
struct FitThread
{
    std::mutex lock;
    std::condition_variable posted, fitted;
    RowScaler *scaler = nullptr; // a strip waits or is being fitted while set
    const unsigned char *rows = nullptr;
    int count = 0;
    std::size_t rowBytes = 0;
    bool running = false;

    [[noreturn]] void Run()
    {
        std::unique_lock held(lock);
        running = true;
        fitted.notify_all();
        for (;;) {
            posted.wait(held, [this] { return scaler != nullptr; });
            RowScaler *into = scaler;
            const unsigned char *from = rows;
            const int n = count;
            const std::size_t step = rowBytes;
            held.unlock();
            for (int k = 0; k < n; ++k)
                into->AddRow(from + std::size_t(k) * step);
            held.lock();
            scaler = nullptr;
            fitted.notify_all();
        }
    }

    void WaitIdle()
    {
        std::unique_lock held(lock);
        fitted.wait(held, [this] { return scaler == nullptr; });
    }
};

FitThread *fitThread = nullptr;
thread_local bool lent = false;

} // namespace

void StartFitThread()
{
    if (fitThread != nullptr)
        return;
    fitThread = new FitThread;
    std::thread([] { fitThread->Run(); }).detach();
    // A thread's start makes system calls of its own (rseq, robust futex list) that a filter
    // put in force before them would kill the process for.
    std::unique_lock held(fitThread->lock);
    fitThread->fitted.wait(held, [] { return fitThread->running; });
}

FitAlongside::FitAlongside(bool lend)
    : previous(lent)
{
    lent = lend && fitThread != nullptr;
}

FitAlongside::~FitAlongside()
{
    lent = previous;
}

RowFeed::RowFeed(RowScaler &into, std::size_t bytesPerRow)
    : scaler(into)
    , rowBytes(bytesPerRow)
    , alongside(lent)
{
    if (alongside) {
        for (auto &strip : strips)
            strip.resize(rowBytes * kStripRows);
    }
}

RowFeed::~RowFeed()
{
    Finish();
}

unsigned char *RowFeed::Row()
{
    if (alongside) {
        current = strips[filling].data() + std::size_t(rows) * rowBytes;
    } else if (void *space = scaler.RowSpace()) {
        current = static_cast<unsigned char *>(space);
    } else {
        line.resize(rowBytes);
        current = line.data();
    }
    return current;
}

void RowFeed::Done()
{
    if (!alongside)
        scaler.AddRow(current);
    else if (++rows == kStripRows)
        Post();
}

void RowFeed::Post()
{
    {
        // The other strip is free once the fit thread is idle; waited for under the same
        // lock, so that no other feed takes the thread in between.
        std::unique_lock held(fitThread->lock);
        fitThread->fitted.wait(held, [] { return fitThread->scaler == nullptr; });
        fitThread->scaler = &scaler;
        fitThread->rows = strips[filling].data();
        fitThread->count = rows;
        fitThread->rowBytes = rowBytes;
    }
    fitThread->posted.notify_one();
    filling = 1 - filling;
    rows = 0;
}

void RowFeed::Finish()
{
    if (!alongside)
        return;
    if (rows > 0)
        Post();
    fitThread->WaitIdle();
}

} // namespace tavrelo
