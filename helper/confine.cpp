#include "confine.h"

#include "decode/capturetime.h"
#include "decode/formats.h"

#include <QThreadPool>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <linux/landlock.h>
#include <malloc.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tavrelo {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Enough for the largest picture a decoder may build (kMaxPixels at 4 bytes), the file's
// bytes (kMaxFileBytes), a library's working memory, and the shared libraries' mappings.
constexpr rlim_t kAddressSpaceBytes = rlim_t(3) << 30;
// A ceiling over a helper's whole life; the program replaces helpers long before it in normal
// use, and ends any single file after its wall-clock budget.
constexpr rlim_t kCpuSeconds = 600;

void Limit(int resource, rlim_t value)
{
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
}

// Landlock: a ruleset that handles every file-system access and grants none, so that no path
// can be opened, made or removed, whatever a filter lets through.
bool RestrictFileSystem()
{
    const long abi =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return false;
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // every right of ABI 1
    if (abi >= 2)
        attr.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
    // Rights newer than Debian 12's headers: truncate (ABI 3), device ioctls (ABI 5).
    if (abi >= 3)
        attr.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER << 1;
    if (abi >= 5)
        attr.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER << 2;
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
    if (ruleset < 0)
        return false;
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(int(ruleset));
    return restricted;
}

// The system calls decoding needs once confined, as found by tracing helpers over the whole
// image corpus and the photo benchmark (strace -f, counting calls after the filter's load).
constexpr int kAllowed[] = {
    // the request loop: wait for the next request (or idle), receive it, send the reply
    SCMP_SYS(poll),
    SCMP_SYS(recvmsg),
    SCMP_SYS(sendmsg),
    SCMP_SYS(close),
    // reading the received file by offset (whole files, libtiff's pieces)
    SCMP_SYS(pread64),
    SCMP_SYS(read),
    // the reply's pixels, written into a new memfd (fcntl: its seals, below)
    SCMP_SYS(memfd_create),
    SCMP_SYS(ftruncate),
    SCMP_SYS(write),
    // memory: malloc, large blocks, exiv2's read-only mapping of the received file
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(madvise),
    // locks of the two threads that exist (no thread is started once confined)
    SCMP_SYS(futex),
    // glibc asks the memory size (qsort of large arrays); Qt seeds its hashes
    SCMP_SYS(sysinfo),
    SCMP_SYS(getrandom),
    // the JPEG reader's time limit reads a clock: vDSO, or this where the vDSO cannot
    SCMP_SYS(clock_gettime),
    // leaving: the work thread's exit blocks signals first (glibc), then the process ends
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
};

// What the sanitizer runtimes call on their own (memory probes through a pipe, their
// allocator's locks), only in sanitizer builds.
constexpr int kSanitizerAllowed[] = {SCMP_SYS(pipe2),       SCMP_SYS(sched_yield),
                                     SCMP_SYS(getpid),      SCMP_SYS(gettid),
                                     SCMP_SYS(sigaltstack), SCMP_SYS(rt_sigaction)};

std::string InstallFilter()
{
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (filter == nullptr)
        return "seccomp_init failed";
    // Onto every thread of the process, not only the caller.
    int failed = ::seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    for (const int call : kAllowed)
        failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    if (kSanitized) {
        for (const int call : kSanitizerAllowed)
            failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    }
    // fstat goes through newfstatat with an empty path: only that form, never a path.
    failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1,
                                 SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH));
    // Lowering its own decoding thread's priority (helper/main.cpp); no other process's.
    failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(setpriority), 2,
                                 SCMP_A0(SCMP_CMP_EQ, PRIO_PROCESS), SCMP_A1(SCMP_CMP_EQ, 0));
    // Sealing the reply's memfd; no other fcntl.
    failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1,
                                 SCMP_A1(SCMP_CMP_EQ, F_ADD_SEALS));
    if (failed == 0)
        failed = ::seccomp_load(filter);
    ::seccomp_release(filter);
    return failed == 0 ? std::string() : "seccomp_load: " + std::string(std::strerror(-failed));
}

} // namespace

void PrepareForConfinement()
{
    // Without TZ, glibc checks the zone file on every mktime; naming the same file lets it
    // read the file once, here.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
    std::tm probe{};
    probe.tm_year = 100;
    probe.tm_mday = 1;
    (void)std::mktime(&probe);
    InitCaptureTimeReading();
    // libheif's setup and our calling-thread HEVC decoder, registered once here.
    PrepareDecoders();
    // exiv2 binds its message catalogue (a path of its own) when it makes its first error.
    const unsigned char text[] = "not a picture";
    (void)ExifCaptureTime(text, sizeof text);
    // Other threads' malloc arenas check a /proc file when they shrink; one arena never does.
    ::mallopt(M_ARENA_MAX, 1);
    // Qt splits large image conversions over its global pool unless the caller runs on one of
    // its threads; the work loop does (see main.cpp), so no thread is started once confined.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

void ConfineProcess(Confinement &in)
{
    Limit(RLIMIT_CORE, 0);
    Limit(RLIMIT_CPU, kCpuSeconds);
    if (!kSanitized) {
        Limit(RLIMIT_AS, kAddressSpaceBytes);
        in.addressLimit = true;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        in.problem = "no_new_privs: " + std::string(std::strerror(errno));
        return;
    }
    in.landlock = RestrictFileSystem();
}

void ConfineThreads(Confinement &in)
{
    if (!in.problem.empty())
        return;
    in.problem = InstallFilter();
    in.seccomp = in.problem.empty();
}

} // namespace tavrelo
