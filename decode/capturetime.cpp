#include "capturetime.h"

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <ctime>
#include <mutex>

namespace tavrelo {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

void DiscardLog(int, const char *) {}

std::string TagText(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? std::string() : it->toString();
}

// "YYYY:MM:DD HH:MM:SS" (some writers use '-' in the date) into tm; false for anything else.
bool ParseDateTime(const std::string &text, std::tm &tm)
{
    int year, month, day, hour, minute, second;
    char s1, s2;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d%n", &year, &s1, &month, &s2, &day,
                    &hour, &minute, &second, &used)
            != 8
        || s1 != s2 || (s1 != ':' && s1 != '-'))
        return false;
    if (year < 1800 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59
        || second > 60 || hour < 0 || minute < 0 || second < 0)
        return false;
    tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return true;
}

// "+HH:MM" or "-HH:MM" in seconds east of UTC.
std::optional<long> ParseOffset(const std::string &text)
{
    int hours, minutes;
    char sign;
    if (std::sscanf(text.c_str(), " %c%2d:%2d", &sign, &hours, &minutes) != 3
        || (sign != '+' && sign != '-') || hours > 14 || minutes > 59 || hours < 0 || minutes < 0)
        return std::nullopt;
    const long seconds = hours * 3600L + minutes * 60L;
    return sign == '-' ? -seconds : seconds;
}

// The leading digits of a sub-second tag as a fraction of a second, in nanoseconds.
std::int64_t ParseSubSeconds(const std::string &text)
{
    std::int64_t nanos = 0;
    std::int64_t scale = kNanosPerSecond / 10;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        nanos += (text[i] - '0') * scale;
        scale /= 10;
    }
    return nanos;
}

std::optional<std::int64_t> TimeFromTags(const Exiv2::ExifData &exif, const char *dateKey,
                                         const char *subKey, const char *offsetKey)
{
    std::tm tm;
    if (!ParseDateTime(TagText(exif, dateKey), tm))
        return std::nullopt;
    const std::optional<long> offset = ParseOffset(TagText(exif, offsetKey));
    const std::time_t seconds = offset ? ::timegm(&tm) - *offset : std::mktime(&tm);
    if (seconds == std::time_t(-1))
        return std::nullopt;
    return std::int64_t(seconds) * kNanosPerSecond + ParseSubSeconds(TagText(exif, subKey));
}

// A plain pointer: the factory's own pointer type is deprecated in exiv2 0.27. The factory's
// result lives until the end of the caller's full expression.
std::optional<std::int64_t> CaptureTimeOf(Exiv2::Image *image)
{
    if (!image)
        return std::nullopt;
    image->readMetadata();
    const Exiv2::ExifData &exif = image->exifData();
    if (exif.empty())
        return std::nullopt;
    if (auto t = TimeFromTags(exif, "Exif.Photo.DateTimeOriginal", "Exif.Photo.SubSecTimeOriginal",
                              "Exif.Photo.OffsetTimeOriginal"))
        return t;
    return TimeFromTags(exif, "Exif.Image.DateTime", "Exif.Photo.SubSecTime",
                        "Exif.Photo.OffsetTime");
}

} // namespace

void InitCaptureTimeReading()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(DiscardLog);
    });
}

std::optional<std::int64_t> ExifCaptureTime(const unsigned char *data, std::size_t size)
{
    if (!data || size == 0 || size > std::size_t(LONG_MAX))
        return std::nullopt;
    try {
        return CaptureTimeOf(Exiv2::ImageFactory::open(data, long(size)).get());
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

} // namespace tavrelo
