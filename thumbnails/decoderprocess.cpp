#include "decoderprocess.h"

#include <QSize>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace tavrelo {

namespace {

constexpr const char *kProgramName = "tavrelo-decoder";
// The longest side of a kept picture that a helper may hand back (the largest cache bucket).
constexpr int kMaxKeptSide = 1024;

// What a helper that ended without an answer means for its file: a program that never ran
// (exec failed, no confinement) is our failure; anything else was the file's doing.
Missing EndedHelper(int status)
{
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 3))
        return Missing::DecoderFailure;
    return Missing::Damaged;
}

// Whether pid has ended, leaving it to be reaped.
bool Exited(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0
           && info.si_pid == pid;
}

} // namespace

std::string DecoderProgram()
{
    // Tests and benchmarks, which live elsewhere in the build tree, name it; a relative name
    // from where they were started, as a shell would take it.
    if (const char *named = std::getenv("TAVRELO_DECODER"); named != nullptr && named[0] != 0) {
        if (named[0] == '/')
            return named;
        char here[PATH_MAX];
        if (::getcwd(here, sizeof here) != nullptr)
            return std::string(here) + '/' + named;
    }
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return kProgramName;
    const std::string path(self, std::size_t(length));
    return path.substr(0, path.find_last_of('/') + 1) + kProgramName;
}

std::string DecoderProgramProblem(const std::string &program)
{
    if (::access(program.c_str(), X_OK) == 0)
        return {};
    return ::access(program.c_str(), F_OK) == 0 ? program + " ist nicht ausführbar."
                                                : program + " fehlt.";
}

DecoderProcess::DecoderProcess(DecoderSettings settings)
    : m_settings(std::move(settings))
{}

DecoderProcess::~DecoderProcess()
{
    End();
}

bool DecoderProcess::Start()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    // dup2 onto itself would keep close-on-exec: keep the child's end off the helper's number.
    if (ends[1] == kHelperSocket) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, kHelperSocket + 1);
        ::close(ends[1]);
        ends[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], kHelperSocket);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, kHelperSocket + 1);
    char *const argv[] = {const_cast<char *>(m_settings.program.c_str()), nullptr};
    pid_t pid = 0;
    const int failed = ends[1] < 0 ? EBADF
                                   : ::posix_spawn(&pid, m_settings.program.c_str(), &actions,
                                                   nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (ends[1] >= 0)
        ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        return false;
    }
    m_pid = pid;
    m_socket = ends[0];
    m_files = 0;
    return true;
}

void DecoderProcess::End()
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_pid > 0) {
        // It holds nothing worth a goodbye; killed, it is gone at once.
        ::kill(m_pid, SIGKILL);
        int status;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = 0;
}

DecoderProcess::Outcome DecoderProcess::Decode(int fd, const DecodeRequest &request, int cancelFd)
{
    Outcome outcome;
    if (m_pid == 0 && !Start()) {
        outcome.missing = Missing::DecoderFailure;
        return outcome;
    }
    const auto ended = [&](Missing fallback) {
        // Reap first, so that how it ended says what the file did.
        ::close(m_socket);
        m_socket = -1;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = 0;
            outcome.missing = EndedHelper(status);
        } else {
            End();
            outcome.missing = fallback;
        }
        return outcome;
    };
    if (!SendMessage(m_socket, &request, sizeof request, fd)) {
        for (int i = 0; i < 100 && !Exited(m_pid); ++i)
            ::usleep(1000);
        return ended(Missing::Damaged);
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_settings.budgetMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(fds, cancelFd >= 0 ? 2 : 1, int(std::max<long>(0, left.count())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && cancelFd >= 0 && (fds[1].revents & POLLIN) != 0) {
            End();
            outcome.cancelled = true;
            return outcome;
        }
        if (ready == 0) {
            End();
            outcome.missing = Missing::TimeLimit;
            return outcome;
        }
        if (ready < 0)
            return ended(Missing::DecoderFailure);
        break;
    }
    DecodeReply reply;
    int memory = -1;
    if (ReceiveMessage(m_socket, &reply, sizeof reply, &memory) <= 0
        || reply.magic != kReplyMagic) {
        if (memory >= 0)
            ::close(memory);
        // The socket closes as the helper dies; wait for it to be reapable, within bounds.
        for (int i = 0; i < 100 && !Exited(m_pid); ++i)
            ::usleep(1000);
        return ended(Missing::Damaged);
    }
    outcome.missing = reply.missing <= std::uint8_t(Missing::UnsupportedCamera)
                          ? Missing(reply.missing)
                          : Missing::DecoderFailure;
    if (reply.hasCapture)
        outcome.capture = reply.capture;
    if (memory >= 0) {
        outcome.thumbnail =
            TakeImage(memory, reply.thumbnail, QSize(int(request.width), int(request.height)));
        outcome.standIn = request.standIn != 0 && reply.standIn != 0;
        if (request.keepSides[0] != 0 && !outcome.standIn)
            outcome.kept = TakeImage(memory, reply.kept, QSize(kMaxKeptSide, kMaxKeptSide));
        ::close(memory);
    }
    if (outcome.thumbnail.isNull() && outcome.missing == Missing::None)
        outcome.missing = Missing::DecoderFailure; // a picture promised but not delivered
    if (!outcome.thumbnail.isNull())
        outcome.missing = Missing::None;
    if (++m_files >= m_settings.filesPerHelper)
        End();
    return outcome;
}

} // namespace tavrelo
