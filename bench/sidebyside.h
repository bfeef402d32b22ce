#pragma once
// What the benchmarks that hold the program's way against a bare one share: milliseconds,
// medians, the median of per-round ratios (the figure other load shakes least, when the two
// sides run in alternating order round by round) and the load average, which says how much
// other programs shook the figures.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace benchargs {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The 1, 5 and 15 minute load averages from /proc/loadavg.
inline std::string LoadAverage()
{
    char text[128] = {};
    std::FILE *file = std::fopen("/proc/loadavg", "re");
    if (!file)
        return "unknown";
    const bool read = std::fgets(text, sizeof text, file) != nullptr;
    std::fclose(file);
    std::string s = read ? text : "unknown";
    // The rest is run queue and pid.
    std::size_t cut = 0;
    for (int field = 0; field < 3 && cut != std::string::npos; ++field)
        cut = s.find(' ', cut + (field ? 1 : 0));
    return s.substr(0, cut);
}

// ours[i] / bare[i] for the rounds both sides ran.
struct RoundRatios
{
    std::vector<double> ratios;
    double median = 0;
    double min = 0;
    double max = 0;
};

inline RoundRatios Ratios(const std::vector<double> &ours, const std::vector<double> &bare)
{
    RoundRatios r;
    for (std::size_t i = 0; i < std::min(ours.size(), bare.size()); ++i)
        r.ratios.push_back(bare[i] > 0 ? ours[i] / bare[i] : 0);
    if (r.ratios.empty())
        return r;
    r.median = Median(r.ratios);
    r.min = *std::min_element(r.ratios.begin(), r.ratios.end());
    r.max = *std::max_element(r.ratios.begin(), r.ratios.end());
    return r;
}

} // namespace benchargs
