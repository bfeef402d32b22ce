#pragma once
// CPU time of the calling thread: what a piece of work cost, whatever else loads the machine.

#include <cstdint>
#include <ctime>

namespace tavrelo {

inline std::int64_t ThreadCpuMicros()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

} // namespace tavrelo
