// tavrelo-decoder: decodes the files that tavrelo hands it, one at a time, in a confined
// process. It is started by the program with its socket as descriptor 3 (decode/handover.h
// has the protocol) and ends when the program closes that socket. It opens no path.

#include "confine.h"

#include "base/cputime.h"
#include "decode/decode.h"
#include "decode/handover.h"
#include "decode/rowfeed.h"
#include "decode/scaler.h"

#include <QThreadPool>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tavrelo;

namespace {

// Test hooks, for the program's fault tests only: with TAVRELO_DECODER_TEST_HOOKS=1 in the
// environment, a file whose first bytes are one of these misbehaves as named.
enum class Hook { None, Sleep, Open, Abort };

Hook HookOf(int fd, bool enabled)
{
    if (!enabled)
        return Hook::None;
    char head[24] = {};
    if (::pread(fd, head, sizeof head - 1, 0) <= 0)
        return Hook::None;
    if (std::strncmp(head, "TAVRELO-HOOK:sleep", 18) == 0)
        return Hook::Sleep;
    if (std::strncmp(head, "TAVRELO-HOOK:open", 17) == 0)
        return Hook::Open;
    if (std::strncmp(head, "TAVRELO-HOOK:abort", 18) == 0)
        return Hook::Abort;
    return Hook::None;
}

void Misbehave(Hook hook)
{
    switch (hook) {
    case Hook::Sleep: {
        // Waits for a message that never comes, within what the filter allows.
        DecodeRequest never;
        int fd;
        for (;;)
            ReceiveMessage(kHelperSocket, &never, 0, &fd);
    }
    case Hook::Open:
        std::fopen("/etc/hostname", "r"); // the filter ends the process here
        break;
    case Hook::Abort:
        std::abort();
    case Hook::None:
        break;
    }
}

// The decoded picture shrunk for the shared cache: to the first side of the request at which
// it still covers the thumbnail, when its decoding took spentMicros and that is enough.
QImage Kept(const QImage &picture, QSize thumbnail, const DecodeRequest &request,
            std::int64_t spentMicros)
{
    for (std::size_t i = 0; i < request.keepSides.size(); ++i) {
        const std::uint32_t side = request.keepSides[i];
        if (side == 0 || side > 4096)
            break;
        const QSize fit = FitInto(picture.size(), int(side));
        if (fit.width() < thumbnail.width() || fit.height() < thumbnail.height())
            continue;
        if (spentMicros < std::int64_t(request.keepFromMicros[i]))
            return {};
        return fit == picture.size() ? picture : ShrinkToFit(picture, fit);
    }
    return {};
}

// JPEG XL, AV1 and HEVC decoders allocate and free a few hundred megabytes a photo. From fresh
// mappings each time, a fifth of a decode went into page faults and clearing pages; from the
// heap, the pages of one photo serve the next. The heap gives them back once no request has
// come for a while, so that an idle helper holds no more than it did before.
constexpr int kHeapRetainedBytes = 512 << 20;
constexpr int kIdleTrimMs = 250;

void KeepLargeBlocksInTheHeap()
{
    ::mallopt(M_MMAP_THRESHOLD, kHeapRetainedBytes);
    ::mallopt(M_TRIM_THRESHOLD, kHeapRetainedBytes);
}

void TrimWhenIdle()
{
    pollfd socket{kHelperSocket, POLLIN, 0};
    if (::poll(&socket, 1, kIdleTrimMs) == 0)
        ::malloc_trim(0);
}

// One request: false when the program has gone or broke the protocol, and the helper ends.
bool Serve(FileBuffer &buffer, bool hooks)
{
    TrimWhenIdle();
    DecodeRequest request;
    int fd = -1;
    const long got = ReceiveMessage(kHelperSocket, &request, sizeof request, &fd);
    if (got <= 0 || request.magic != kRequestMagic || fd < 0 || request.width > 65535
        || request.height > 65535) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    Misbehave(HookOf(fd, hooks));
    // Below the program's GUI thread, which must take events every 50 ms however busy the
    // cores are; raising niceness needs no privilege, lowering it again would.
    static bool lowered = false;
    if (request.urgent == 0 && !lowered) {
        ::setpriority(PRIO_PROCESS, 0, std::clamp(request.niceness, -20, 19));
        lowered = true;
    }
    DecodeReply reply;
    const QSize size(int(request.width), int(request.height));
    QImage thumbnail, kept;
    Missing why = Missing::None;
    const std::int64_t started = ThreadCpuMicros();
    if (request.standIn != 0 && !size.isEmpty()) {
        thumbnail = StandInDescriptor(fd, size, request.background, buffer);
        reply.standIn = thumbnail.isNull() ? 0 : 1;
    }
    if (thumbnail.isNull() && !size.isEmpty()) {
        const bool keep = request.keepSides[0] != 0;
        DecodedFile decoded;
        // Someone waits for this picture, and the program keeps the other core free for it.
        const FitAlongside alongside(request.urgent != 0);
        thumbnail =
            DecodeDescriptor(fd, size, request.background, buffer, keep ? &decoded : nullptr, &why);
        if (keep && !thumbnail.isNull())
            kept = Kept(decoded.picture, thumbnail.size(), request, ThreadCpuMicros() - started);
    }
    reply.missing = std::uint8_t(why);
    if (const auto capture = FileCaptureTime(fd, buffer)) {
        reply.hasCapture = 1;
        reply.capture = *capture;
    }
    ::close(fd);
    buffer.Trim();
    bool lent = false;
    const int memory = PutImages(thumbnail, &reply.thumbnail, kept, &reply.kept, &lent);
    if (memory < 0 && !thumbnail.isNull())
        reply.missing = std::uint8_t(Missing::DecoderFailure);
    const bool sent = SendMessage(kHelperSocket, &reply, sizeof reply, memory);
    if (memory >= 0 && !lent)
        ::close(memory);
    return sent;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 || ::fcntl(kHelperSocket, F_GETFD) < 0) {
        std::fprintf(stderr, "%s: started by tavrelo only, with its socket as descriptor %d\n",
                     argv[0], kHelperSocket);
        return 2;
    }
    // Ends with the program, even one that could not end it (a crash, SIGKILL).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const bool hooks = [] {
        const char *value = std::getenv("TAVRELO_DECODER_TEST_HOOKS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    MakeLargePicturesInMemfds();
    KeepLargeBlocksInTheHeap();
    PrepareForConfinement();
    Confinement confined;
    ConfineProcess(confined);
    // After Landlock and no_new_privs, which reach only threads started later; the filter is
    // synchronised onto it.
    StartFitThread();
    // The work loop runs on the pool's own thread, started before the filter, so that Qt's
    // image code (which splits large conversions over this pool unless already on it) never
    // starts another thread.
    int status = 0;
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->start([&status, &confined, hooks] {
        ConfineThreads(confined);
        if (!confined.seccomp) {
            std::fprintf(stderr, "tavrelo-decoder: not confined (%s); decoding nothing\n",
                         confined.problem.c_str());
            status = 3;
            return;
        }
        FileBuffer buffer;
        while (Serve(buffer, hooks)) {
        }
    });
    QThreadPool::globalInstance()->waitForDone();
    // Leaving through exit would run destructors that may want more than the filter allows.
    std::fflush(stderr);
    ::_exit(status);
}
