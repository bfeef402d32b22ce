/*
 * Finds the moment a photo was taken in the Exif data of a file held in memory. CaptureTime picks
 * a reader by format: libheif or libjxl extract a raw Exif block that TimeOfExifBlock hands to
 * exiv2, while exiv2 opens the other formats that can carry Exif itself. These routes meet in
 * TimeOf, which chooses the tags, and TimeFromTags, which turns their text into nanoseconds.
 * Damaged metadata ends as nullopt, with exiv2's exceptions caught here. InitCaptureTimeReading
 * sets up exiv2's global state and has to run first.
 */
#include "capturetime.h"

#include "formats.h"

#include <exiv2/exiv2.hpp>
#include <jxl/decode.h>
#include <libheif/heif.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrelo {

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

void DiscardLog(int, const char *) {}

// A missing tag gives an empty string, which the parsers below take as no date, no offset and zero
// nanoseconds.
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
    // The separators are read as arbitrary characters and compared afterwards, so one format
    // covers both styles but a mixture such as 2020:01-02 fails. Text after the seconds is
    // ignored.
    if (std::sscanf(text.c_str(), "%4d%c%2d%c%2d %2d:%2d:%2d%n", &year, &s1, &month, &s2, &day,
                    &hour, &minute, &second, &used)
            != 8
        || s1 != s2 || (s1 != ':' && s1 != '-'))
        return false;
    // A date of all zeros, as cameras without a set clock write, fails here by its year. Negative
    // values are tested because %2d accepts a sign, and second 60 admits a leap second.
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
    // A negative value makes mktime work out whether daylight saving time applied on that date.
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
    // "-05:30" gives 18000 + 1800 = 19800 seconds, returned as -19800.
    const long seconds = hours * 3600L + minutes * 60L;
    return sign == '-' ? -seconds : seconds;
}

// The leading digits of a sub-second tag as a fraction of a second, in nanoseconds.
std::int64_t ParseSubSeconds(const std::string &text)
{
    // Digits count from the left: "25" is 200000000 + 50000000, a quarter of a second, and not 25
    // nanoseconds. After nine digits scale is 0, so further digits add nothing and cannot
    // overflow.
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
    // A clock east of UTC runs ahead, so the offset is subtracted: 12:00 at +02:00 is 10:00 UTC.
    // Without an offset mktime applies the time zone of this process.
    const std::time_t seconds = offset ? ::timegm(&tm) - *offset : std::mktime(&tm);
    if (seconds == std::time_t(-1))
        return std::nullopt;
    return std::int64_t(seconds) * kNanosPerSecond + ParseSubSeconds(TagText(exif, subKey));
}

std::optional<std::int64_t> TimeOf(const Exiv2::ExifData &exif)
{
    if (exif.empty())
        return std::nullopt;
    // The second set of tags is also tried when the original date is present but does not parse.
    if (auto t = TimeFromTags(exif, "Exif.Photo.DateTimeOriginal", "Exif.Photo.SubSecTimeOriginal",
                              "Exif.Photo.OffsetTimeOriginal"))
        return t;
    return TimeFromTags(exif, "Exif.Image.DateTime", "Exif.Photo.SubSecTime",
                        "Exif.Photo.OffsetTime");
}

// A plain pointer: the factory's own pointer type is deprecated in exiv2 0.27. The factory's
// result lives until the end of the caller's full expression.
std::optional<std::int64_t> CaptureTimeOf(Exiv2::Image *image)
{
    if (!image)
        return std::nullopt;
    image->readMetadata();
    return TimeOf(image->exifData());
}

// An Exif item or box: a 4-byte offset to the TIFF header, then the block.
std::optional<std::int64_t> TimeOfExifBlock(const std::vector<unsigned char> &block)
{
    // Room for the offset field and the 8 bytes of a TIFF header. The test also keeps the
    // subtractions below from wrapping.
    if (block.size() < 4 + 8)
        return std::nullopt;
    // The offset is big-endian and counts from the end of its own four bytes: an offset of 6 puts
    // the TIFF header at byte 10 of the block.
    const std::size_t skip =
        std::size_t(block[0]) << 24 | block[1] << 16 | block[2] << 8 | block[3];
    if (skip > block.size() - 4 - 8 || block.size() > 0xFFFFFFFFu)
        return std::nullopt;
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, block.data() + 4 + skip,
                                  std::uint32_t(block.size() - 4 - skip));
        return TimeOf(exif);
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The primary image's Exif item through libheif.
std::optional<std::int64_t> HeifCaptureTime(ImageBytes bytes)
{
    constexpr std::size_t kMaxExifBytes = 16 * 1024 * 1024;
    heif_context *context = heif_context_alloc();
    if (context == nullptr)
        return std::nullopt;
    std::optional<std::int64_t> time;
    heif_image_handle *handle = nullptr;
    // The context refers to the caller's bytes without copying them, so they have to stay valid
    // until heif_context_free below.
    if (heif_context_read_from_memory_without_copy(context, bytes.data, bytes.size, nullptr).code
            == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        heif_item_id ids[8];
        const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", ids, 8);
        // Stops at the first block that yields a time; one that is empty, too large or unreadable
        // does not prevent trying the next.
        for (int i = 0; i < count && !time; ++i) {
            const std::size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
            // The size derives from the file, so it is bounded before the allocation that depends
            // on it.
            if (size == 0 || size > kMaxExifBytes || size > bytes.size)
                continue;
            std::vector<unsigned char> block(size);
            if (heif_image_handle_get_metadata(handle, ids[i], block.data()).code == heif_error_Ok)
                time = TimeOfExifBlock(block);
        }
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return time;
}

// The Exif box of a JPEG XL container through libjxl (decompressed if it is a brob box).
std::optional<std::int64_t> JxlCaptureTime(ImageBytes bytes)
{
    constexpr std::size_t kMaxExifBytes = 16 * 1024 * 1024;
    std::unique_ptr<JxlDecoder, void (*)(JxlDecoder *)> decoder(JxlDecoderCreate(nullptr),
                                                                JxlDecoderDestroy);
    JxlDecoder *d = decoder.get();
    if (d == nullptr || JxlDecoderSubscribeEvents(d, JXL_DEC_BOX) != JXL_DEC_SUCCESS
        || JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(d, bytes.data, bytes.size) != JXL_DEC_SUCCESS)
        return std::nullopt;
    // The whole file has been set as input. Closing it tells the decoder that no more will follow,
    // so it can settle how the data ends.
    JxlDecoderCloseInput(d);
    std::vector<unsigned char> block;
    bool inExif = false;
    // The limit bounds the work for a file made of very many boxes.
    for (int events = 0; events < 10000; ++events) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        // Once output goes to block, a status other than a request for more room means the Exif
        // box has ended or cannot continue. The release returns the number of bytes left
        // unwritten, so the resize cuts block to its real content. This test has to precede the
        // others, since the status may already announce the next box.
        if (inExif && status != JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            block.resize(block.size() - JxlDecoderReleaseBoxBuffer(d));
            return TimeOfExifBlock(block);
        }
        if (status == JXL_DEC_BOX) {
            JxlBoxType type;
            // JXL_TRUE asks for the type inside a brob box, so a compressed Exif box is recognised
            // as well.
            if (JxlDecoderGetBoxType(d, type, JXL_TRUE) != JXL_DEC_SUCCESS)
                return std::nullopt;
            if (std::string_view(type, 4) != "Exif")
                continue;
            inExif = true;
            block.resize(64 * 1024);
            if (JxlDecoderSetBoxBuffer(d, block.data(), block.size()) != JXL_DEC_SUCCESS)
                return std::nullopt;
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            // The decoder has to let go of the buffer before resize may move it. The bytes written
            // so far stay in front and output resumes behind them: a full 64 KB buffer becomes 128
            // KB, with the next write at 64 KB. Doubling stops at 16 MB.
            const std::size_t unused = JxlDecoderReleaseBoxBuffer(d);
            const std::size_t used = block.size() - unused;
            if (block.size() * 2 > kMaxExifBytes)
                return std::nullopt;
            block.resize(block.size() * 2);
            if (JxlDecoderSetBoxBuffer(d, block.data() + used, block.size() - used)
                != JXL_DEC_SUCCESS)
                return std::nullopt;
        } else {
            return std::nullopt; // the end, an error, or more input than there is
        }
    }
    return std::nullopt;
}

std::optional<std::int64_t> ExivCaptureTime(ImageBytes bytes)
{
    // This exiv2 interface takes the length as a long, so a larger size could not be passed on.
    if (bytes.data == nullptr || bytes.size == 0 || bytes.size > std::size_t(LONG_MAX))
        return std::nullopt;
    try {
        return CaptureTimeOf(Exiv2::ImageFactory::open(bytes.data, long(bytes.size)).get());
    } catch (const Exiv2::AnyError &) {
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

} // namespace

void InitCaptureTimeReading()
{
    // Threads that arrive during the first call wait until it has finished, so none returns with
    // exiv2 half set up.
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(DiscardLog);
    });
}

std::optional<std::int64_t> CaptureTime(const FormatRow *row, ImageBytes bytes)
{
    // Has to come before the switch, because the HEIF and JPEG XL readers do not test for null or
    // empty data themselves.
    if (bytes.data == nullptr || bytes.size == 0)
        return std::nullopt;
    const ImageFormat format = row != nullptr ? row->format : ImageFormat::Unknown;
    switch (format) {
    case ImageFormat::Heif:
    case ImageFormat::Avif:
        return HeifCaptureTime(bytes);
    case ImageFormat::Jxl:
        return JxlCaptureTime(bytes);
    case ImageFormat::Bmp:
    case ImageFormat::Tga:
    case ImageFormat::Ico:
    case ImageFormat::J2k:
    case ImageFormat::Gif:
        return std::nullopt; // no Exif in these
    default:
        return ExivCaptureTime(bytes);
    }
}

std::optional<std::int64_t> ExifCaptureTime(const unsigned char *data, std::size_t size)
{
    const ImageBytes bytes{data, size};
    return CaptureTime(data != nullptr ? ProbeFormat(bytes) : nullptr, bytes);
}

} // namespace tavrelo
