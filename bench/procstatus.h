#pragma once
// Memory figures of the running process from /proc/self/status. VmHWM is the peak of this
// program's own memory: getrusage's ru_maxrss also keeps the peak of a parent that forked it
// (a benchmark run as another benchmark's child would report the parent's memory).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

namespace benchargs {

// A "Vm...:" line of /proc/self/status (or of another process's status file) in MB; 0 when it
// cannot be read.
inline double StatusMb(const char *key, const char *status = "/proc/self/status")
{
    std::FILE *file = std::fopen(status, "re");
    if (!file)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    const std::size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, key, keyLength) == 0) {
            kb = std::strtoull(line + keyLength, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return double(kb) / 1024;
}

inline double PeakRssMb()
{
    return StatusMb("VmHWM:");
}

// Calls each(pid) for every running child of this process (the decoder helpers).
template <typename Each> void ForEachChild(Each each)
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        char path[320];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
        std::FILE *list = std::fopen(path, "re");
        if (!list)
            continue;
        for (long pid; std::fscanf(list, "%ld", &pid) == 1;)
            each(pid);
        std::fclose(list);
    }
    closedir(tasks);
}

// The resident memory of this process and its children (the decoder helpers) now, in MB.
inline double RssWithChildrenMb()
{
    double mb = StatusMb("VmRSS:");
    ForEachChild([&](long pid) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
        mb += StatusMb("VmRSS:", path);
    });
    return mb;
}

// User and system CPU seconds of this process and of its children that have been reaped
// (the decoder helpers, once their pool is gone).
inline double CpuSeconds()
{
    double seconds = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        seconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                   + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return seconds;
}

// CpuSeconds and the user and system time of the children still running, so that the
// difference over a run counts every helper's work, whether it ended meanwhile or not.
inline double CpuSecondsWithLiveChildren()
{
    double seconds = CpuSeconds();
    const double tick = double(sysconf(_SC_CLK_TCK));
    ForEachChild([&](long pid) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        std::FILE *file = std::fopen(path, "re");
        if (!file)
            return;
        char line[1024];
        const bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        // After the command's closing parenthesis: state is field 3, utime and stime 14, 15.
        const char *rest = read ? std::strrchr(line, ')') : nullptr;
        unsigned long long user = 0, system = 0;
        if (rest != nullptr
            && std::sscanf(rest + 2, "%*c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &user,
                           &system)
                   == 2)
            seconds += double(user + system) / tick;
    });
    return seconds;
}

// The decoder helper for benchmarks, which live away from it in the build tree:
// $TAVRELO_DECODER, else the one this build made.
inline const char *DecoderPath()
{
    const char *named = std::getenv("TAVRELO_DECODER");
    return named != nullptr ? named : TAVRELO_BUILD_DECODER;
}

// Names DecoderPath() in $TAVRELO_DECODER unless it is set, for benchmarks that run the
// program's own classes: they look for the helper there, as the program looks beside itself.
// Without it every picture would be a placeholder, and a load would time nothing.
inline void UseBuildDecoder()
{
    if (std::getenv("TAVRELO_DECODER") == nullptr)
        setenv("TAVRELO_DECODER", DecoderPath(), 1);
}

} // namespace benchargs
