#pragma once
// One decoder helper process (tavrelo-decoder) and the program's end of its socket. The
// helper is started on first use and replaced after a number of files; a helper that crashes,
// is killed by its filter, breaks the protocol or overruns a file's time budget is ended and
// reaped at once, and the file gets its reason. Not for two threads at once; every wait is
// bounded, and a cancel descriptor that becomes readable ends a wait at once.

#include "decode/handover.h"
#include "decode/missing.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tavrelo {

// Where the helper is looked for: beside the running program.
std::string DecoderProgram();
// Empty when program can be started, else a sentence naming the path looked for.
std::string DecoderProgramProblem(const std::string &program);

struct DecoderSettings
{
    std::string program = DecoderProgram();
    // A file's wall-clock budget in the helper; the decoders' own clock stops at 10 s.
    int budgetMs = 12'000;
    // A helper is replaced after this many files, long before its CPU ceiling.
    int filesPerHelper = 1000;
    // For benchmarks only: decode in the pool's own threads, unconfined.
    bool inProcess = false;
};

class DecoderProcess
{
public:
    explicit DecoderProcess(DecoderSettings settings);
    ~DecoderProcess(); // ends the helper
    DecoderProcess(const DecoderProcess &) = delete;
    DecoderProcess &operator=(const DecoderProcess &) = delete;

    struct Outcome
    {
        bool cancelled = false;
        QImage thumbnail;
        QImage kept;          // for the shared cache, when asked for
        bool standIn = false; // the thumbnail is a stand-in (DecodeRequest::standIn)
        Missing missing = Missing::None;
        std::optional<std::int64_t> capture;
    };
    // Hands the open file fd to the helper and waits for its answer, at most the budget, or
    // until cancelFd (when >= 0) is readable, which ends the helper. A request of size 0 asks
    // only for the capture time.
    Outcome Decode(int fd, const DecodeRequest &request, int cancelFd);

    // Starts the helper now when none runs, so that the next file does not wait for the
    // start. False when it cannot be started.
    bool Prepare() { return m_pid != 0 || Start(); }

    // The running helper's process id, 0 when none runs.
    pid_t Pid() const { return m_pid; }
    // Ends the helper now: closes its socket, kills it, reaps it.
    void End();

private:
    bool Start();

    DecoderSettings m_settings;
    pid_t m_pid = 0;
    int m_pidfd = -1;
    int m_socket = -1;
    int m_files = 0;
};

} // namespace tavrelo
