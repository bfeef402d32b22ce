#include "cacheentry.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

namespace tavrelo {

namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

// PNG chunks: 4-byte big-endian length, type, data, CRC of type and data.
struct Chunk
{
    std::string_view type;
    std::string_view data;
};

std::uint32_t ReadBig32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

void AppendBig32(std::string &out, std::uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// False when the chunks do not add up to the file.
bool SplitChunks(std::string_view png, std::vector<Chunk> *chunks)
{
    if (!png.starts_with(kPngSignature))
        return false;
    png.remove_prefix(kPngSignature.size());
    while (!png.empty()) {
        if (png.size() < 12)
            return false;
        const std::uint32_t length = ReadBig32(png.data());
        if (length > png.size() - 12)
            return false;
        chunks->push_back({png.substr(4, 4), png.substr(8, length)});
        png.remove_prefix(12 + std::size_t(length));
    }
    return !chunks->empty() && chunks->front().type == "IHDR";
}

void AppendChunk(std::string &out, std::string_view type, std::string_view data)
{
    AppendBig32(out, std::uint32_t(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    const auto *crcStart = reinterpret_cast<const Bytef *>(out.data() + start);
    AppendBig32(out, std::uint32_t(crc32(0, crcStart, uInt(out.size() - start))));
}

void AppendText(std::string &out, std::string_view key, std::string_view value)
{
    std::string data(key);
    data += '\0';
    data += value;
    AppendChunk(out, "tEXt", data);
}

// A compressed text value, up to kMaxTextBytes; nullopt when it is damaged or longer.
std::optional<std::string> Inflate(std::string_view data)
{
    constexpr std::size_t kMaxTextBytes = 64 * 1024;
    std::string out(kMaxTextBytes + 1, '\0');
    uLongf length = uLongf(out.size());
    const int status = uncompress(reinterpret_cast<Bytef *>(out.data()), &length,
                                  reinterpret_cast<const Bytef *>(data.data()), uLong(data.size()));
    if (status != Z_OK || length > kMaxTextBytes)
        return std::nullopt;
    out.resize(length);
    return out;
}

bool IsTextChunkFor(const Chunk &chunk, std::string_view key)
{
    if (chunk.type != "tEXt" && chunk.type != "zTXt" && chunk.type != "iTXt")
        return false;
    return chunk.data.substr(0, chunk.data.find('\0')) == key;
}

// The value of the last text chunk of key (tEXt, zTXt, or iTXt, compressed or not) as its
// bytes; nullopt without one. Compressed values over kMaxTextBytes count as none.
std::optional<std::string> TextValue(const std::vector<Chunk> &chunks, std::string_view key)
{
    std::optional<std::string> value;
    for (const Chunk &chunk : chunks) {
        if (!IsTextChunkFor(chunk, key))
            continue;
        // IsTextChunkFor found the key; a chunk of nothing else has no value.
        std::string_view rest =
            chunk.data.size() > key.size() ? chunk.data.substr(key.size() + 1) : std::string_view();
        bool compressed = chunk.type == "zTXt";
        if (chunk.type == "zTXt") {
            rest.remove_prefix(std::min<std::size_t>(1, rest.size())); // method
        } else if (chunk.type == "iTXt") {
            compressed = !rest.empty() && rest[0] != 0;
            rest.remove_prefix(std::min<std::size_t>(2, rest.size())); // flag, method
            for (int skip = 0; skip < 2; ++skip) // language tag, translated keyword
                rest.remove_prefix(std::min(rest.size(), rest.find('\0') + 1));
        }
        value = compressed ? Inflate(rest) : std::optional<std::string>(rest);
    }
    return value;
}

// The width and height of a PNG's header chunk.
QSize HeaderSize(const Chunk &header)
{
    if (header.data.size() < 8)
        return {};
    const std::uint32_t w = ReadBig32(header.data.data()), h = ReadBig32(header.data.data() + 4);
    if (w > std::uint32_t(kMaxEntrySide) || h > std::uint32_t(kMaxEntrySide))
        return {};
    return QSize(int(w), int(h));
}

} // namespace

bool TextsMatch(std::string_view png, const std::string &uri, std::optional<std::int64_t> mtime)
{
    std::vector<Chunk> chunks;
    if (!SplitChunks(png, &chunks) || HeaderSize(chunks.front()).isEmpty())
        return false;
    return TextValue(chunks, "Thumb::URI") == uri
           && (!mtime || TextValue(chunks, "Thumb::MTime") == std::to_string(*mtime));
}

std::optional<std::string> EntryText(std::string_view png, std::string_view key)
{
    std::vector<Chunk> chunks;
    if (!SplitChunks(png, &chunks))
        return std::nullopt;
    return TextValue(chunks, key);
}

QImage DecodeEntry(const std::string &bytes)
{
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    const QSize size = reader.size();
    if (size.isEmpty() || size.width() > kMaxEntrySide || size.height() > kMaxEntrySide)
        return {};
    return reader.read();
}

std::string WithTexts(std::string_view png, const EntryTexts &texts)
{
    std::vector<Chunk> chunks;
    if (!SplitChunks(png, &chunks))
        return {};
    std::string out(kPngSignature);
    AppendChunk(out, chunks.front().type, chunks.front().data);
    for (const auto &[key, value] : texts)
        AppendText(out, key, value);
    for (std::size_t i = 1; i < chunks.size(); ++i) {
        bool replaced = false;
        for (const auto &text : texts)
            replaced = replaced || IsTextChunkFor(chunks[i], text.first);
        if (!replaced)
            AppendChunk(out, chunks[i].type, chunks[i].data);
    }
    return out;
}

// The picture as an 8-bit RGB PNG (RGBA when it has alpha) with the given tEXt chunks after
// its header. Every row is filtered with Sub and deflated at the fastest level, matching runs
// only: the entry is written once per file, and this costs a fraction of a general encoder's
// adaptive filtering. After Sub a photo has few longer repeats; runs alone made entries of
// photos about a tenth smaller than the fastest level's own matching, in the same time.
std::string EncodeEntry(const QImage &picture, const EntryTexts &texts)
{
    const bool alpha = picture.hasAlphaChannel();
    const QImage rgb =
        picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const std::size_t channels = alpha ? 4 : 3;
    const std::size_t rowBytes = std::size_t(rgb.width()) * channels;
    std::string filtered((rowBytes + 1) * std::size_t(rgb.height()), '\0');
    char *out = filtered.data();
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *row = rgb.constScanLine(y);
        *out++ = 1; // Sub: each byte less the same channel of the pixel before
        for (std::size_t i = 0; i < rowBytes; ++i)
            *out++ = char(row[i] - (i >= channels ? row[i - channels] : 0));
    }
    // One compressor per thread, made once: it holds a few hundred kilobytes of tables.
    thread_local const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor *)>
        compressor(libdeflate_alloc_compressor(1), libdeflate_free_compressor);
    if (compressor == nullptr)
        return {};
    std::string deflated(libdeflate_zlib_compress_bound(compressor.get(), filtered.size()), '\0');
    const std::size_t deflatedSize = libdeflate_zlib_compress(
        compressor.get(), filtered.data(), filtered.size(), deflated.data(), deflated.size());
    if (deflatedSize == 0)
        return {};
    deflated.resize(deflatedSize);

    std::string header;
    AppendBig32(header, std::uint32_t(rgb.width()));
    AppendBig32(header, std::uint32_t(rgb.height()));
    header += {char(8), char(alpha ? 6 : 2), 0, 0, 0}; // depth, colour type, methods
    std::string png(kPngSignature);
    AppendChunk(png, "IHDR", header);
    for (const auto &[key, value] : texts)
        AppendText(png, key, value);
    AppendChunk(png, "IDAT", deflated);
    AppendChunk(png, "IEND", {});
    return png;
}

} // namespace tavrelo
