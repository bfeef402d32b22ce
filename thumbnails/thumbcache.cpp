#include "thumbcache.h"

#include "thumbnail.h"

#include "decode/scaler.h"
#include "fs/urilist.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace tavrelo {

namespace {

constexpr const char *kBucketNames[ThumbnailCache::kBucketCount] = {"normal", "large", "x-large",
                                                                    "xx-large"};
constexpr int kBucketSides[ThumbnailCache::kBucketCount] = {128, 256, 512, 1024};
// Entries of other programs may be larger than their bucket; beyond this they are not ours
// to decode.
constexpr int kMaxEntrySide = 4096;
constexpr off_t kMaxEntryBytes = 32 * 1024 * 1024;
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

bool Covers(QSize have, QSize wanted)
{
    return have.width() >= wanted.width() && have.height() >= wanted.height();
}

std::string ReadSmallFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxEntryBytes) {
        bytes.resize(std::size_t(st.st_size));
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            have += std::size_t(n);
        }
        bytes.resize(have);
    }
    ::close(fd);
    return bytes;
}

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

// Whether the entry's bytes are a PNG of a sane size whose Thumb::URI is uri (and, unless
// mtime is null, whose Thumb::MTime is mtime), read from its chunks without its pixels.
bool TextsMatch(std::string_view png, const std::string &uri, std::optional<std::int64_t> mtime)
{
    std::vector<Chunk> chunks;
    if (!SplitChunks(png, &chunks) || HeaderSize(chunks.front()).isEmpty())
        return false;
    return TextValue(chunks, "Thumb::URI") == uri
           && (!mtime || TextValue(chunks, "Thumb::MTime") == std::to_string(*mtime));
}

// An entry's picture; null when it is not a PNG of a sane size.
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

// The PNG with the given tEXt chunks right after its header, and any earlier text chunk of
// the same keys left out.
std::string WithTexts(std::string_view png,
                      const std::vector<std::pair<std::string_view, std::string>> &texts)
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

// Creates the missing folders of path, each 0700.
bool MakeFolders(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// A temporary file (mode 0600) in the folder of target holding bytes; its name, or empty.
std::string WriteTemporary(const std::string &target, const std::string &bytes)
{
    std::string name = target.substr(0, target.find_last_of('/') + 1) + ".tavrelo-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    if (::close(fd) != 0 || done != bytes.size()) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

bool WriteEntry(const std::string &target, const std::string &bytes)
{
    if (bytes.empty() || !MakeFolders(target.substr(0, target.find_last_of('/'))))
        return false;
    const std::string temporary = WriteTemporary(target, bytes);
    if (temporary.empty())
        return false;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The picture shrunk to fit (its own proportions); alpha kept.
QImage ShrinkToFit(const QImage &picture, QSize fit)
{
    if (picture.hasAlphaChannel())
        return picture.scaled(fit, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return FlattenAndScale(picture, fit, 0);
}

QSize FitInto(QSize picture, int side)
{
    if (picture.width() <= side && picture.height() <= side)
        return picture;
    return picture.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The picture as an 8-bit RGB PNG (RGBA when it has alpha) with the given tEXt chunks after
// its header. Every row is filtered with Sub and deflated at the fastest level: the entry is
// written once per file, and this costs a fraction of a general encoder's adaptive filtering.
std::string EncodeEntry(const QImage &picture,
                        const std::vector<std::pair<std::string_view, std::string>> &texts)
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
    uLongf deflatedSize = compressBound(uLong(filtered.size()));
    std::string deflated(deflatedSize, '\0');
    if (compress2(reinterpret_cast<Bytef *>(deflated.data()), &deflatedSize,
                  reinterpret_cast<const Bytef *>(filtered.data()), uLong(filtered.size()),
                  Z_BEST_SPEED)
        != Z_OK)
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

} // namespace

std::string ThumbnailCache::DefaultRoot()
{
    const char *cache = std::getenv("XDG_CACHE_HOME");
    if (cache != nullptr && cache[0] == '/')
        return std::string(cache) + "/thumbnails";
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/thumbnails";
    return {};
}

ThumbnailCache::ThumbnailCache(std::string root)
    : m_root(std::move(root))
{
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

ThumbnailCache::Key ThumbnailCache::KeyOf(const std::string &path) const
{
    if (!Serves(path))
        return {};
    Key key{true, FileUri(path), {}};
    key.md5 = QCryptographicHash::hash(QByteArray::fromStdString(key.uri), QCryptographicHash::Md5)
                  .toHex()
                  .toStdString();
    return key;
}

std::string ThumbnailCache::EntryPath(const Key &key, int bucket) const
{
    return m_root + '/' + kBucketNames[bucket] + '/' + key.md5 + ".png";
}

std::string ThumbnailCache::EntryPath(const std::string &path, int bucket) const
{
    return EntryPath(KeyOf(path), bucket);
}

bool ThumbnailCache::Serves(const std::string &path) const
{
    return !m_root.empty() && path.starts_with('/') && !path.starts_with(m_root + '/');
}

QImage ThumbnailCache::Find(const std::string &path, std::int64_t mtime, QSize size,
                            QRgb background) const
{
    return Find(KeyOf(path), mtime, size, background);
}

QImage ThumbnailCache::Find(const Key &key, std::int64_t mtime, QSize size, QRgb background) const
{
    if (!key.served || size.isEmpty())
        return {};
    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        // A conforming entry is at most its bucket's side long.
        if (kBucketSides[bucket] < std::max(size.width(), size.height()))
            continue;
        const std::string bytes = ReadSmallFile(EntryPath(key, bucket));
        if (!TextsMatch(bytes, key.uri, mtime))
            continue;
        const QImage entry = DecodeEntry(bytes);
        if (!entry.isNull() && Covers(entry.size(), size))
            return FlattenAndScale(entry, size, background);
    }
    return {};
}

bool ThumbnailCache::Store(const std::string &path, std::int64_t mtime, std::int64_t fileSize,
                           const QImage &picture, QSize size) const
{
    return Store(KeyOf(path), mtime, fileSize, picture, size);
}

bool ThumbnailCache::Store(const Key &key, std::int64_t mtime, std::int64_t fileSize,
                           const QImage &picture, QSize size) const
{
    if (!key.served || picture.isNull() || size.isEmpty())
        return false;
    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        const QSize fit = FitInto(picture.size(), kBucketSides[bucket]);
        if (!Covers(fit, size))
            continue;
        const QImage entry = fit == picture.size() ? picture : ShrinkToFit(picture, fit);
        const std::string png = EncodeEntry(entry, {{"Thumb::URI", key.uri},
                                                    {"Thumb::MTime", std::to_string(mtime)},
                                                    {"Thumb::Size", std::to_string(fileSize)},
                                                    {"Software", "Tavrelo"}});
        return WriteEntry(EntryPath(key, bucket), png);
    }
    return false;
}

void ThumbnailCache::Move(const std::vector<std::pair<std::string, std::string>> &renamed) const
{
    // Every entry is first written beside its new place, then the old ones go, then the new
    // ones are put in place: names that swap within one batch lose nothing.
    struct Pending
    {
        std::string temporary, target;
    };
    std::vector<Pending> pending;
    std::vector<std::string> old;
    for (const auto &[from, to] : renamed) {
        if (!Serves(from) || !Serves(to) || from == to)
            continue;
        const Key fromKey = KeyOf(from), toKey = KeyOf(to);
        for (int bucket = 0; bucket < kBucketCount; ++bucket) {
            const std::string source = EntryPath(fromKey, bucket);
            const std::string bytes = ReadSmallFile(source);
            if (!TextsMatch(bytes, fromKey.uri, std::nullopt))
                continue;
            const std::string target = EntryPath(toKey, bucket);
            const std::string temporary =
                WriteTemporary(target, WithTexts(bytes, {{"Thumb::URI", toKey.uri}}));
            if (temporary.empty())
                continue;
            pending.push_back({temporary, target});
            old.push_back(source);
        }
    }
    for (const std::string &source : old)
        ::unlink(source.c_str());
    for (const Pending &entry : pending) {
        if (::rename(entry.temporary.c_str(), entry.target.c_str()) != 0)
            ::unlink(entry.temporary.c_str());
    }
}

QImage LoadThumbnail(const std::string &path, QSize size, QRgb background, FileBuffer &buffer,
                     const ThumbnailCache &cache, Missing *why)
{
    struct stat st;
    if (!cache.Serves(path) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return LoadThumbnail(path, size, background, buffer, nullptr, why);
    const ThumbnailCache::Key key = cache.KeyOf(path);
    QImage thumbnail = cache.Find(key, st.st_mtime, size, background);
    if (!thumbnail.isNull()) {
        if (why != nullptr)
            *why = Missing::None;
        return thumbnail;
    }
    DecodedFile decoded;
    thumbnail = LoadThumbnail(path, size, background, buffer, &decoded, why);
    if (!thumbnail.isNull())
        cache.Store(key, decoded.mtime, decoded.size, decoded.picture, size);
    return thumbnail;
}

} // namespace tavrelo
