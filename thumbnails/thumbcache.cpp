/*
 * Looks up, writes and renames thumbnails in a cache of bucket folders, where an entry is a PNG
 * named by the MD5 of its file's URI. KeyOf turns a path into a key once, and Find and Store both
 * work from it. Find takes the first bucket whose entry has matching texts and enough pixels;
 * Store chooses its bucket with the same Covers test. Store also records its CPU cost, which
 * WorthStoring weighs against the decode time that LoadThumbnail measured after a miss.
 */
#include "thumbcache.h"

#include "base/cputime.h"
#include "base/fileio.h"
#include "base/uri.h"
#include "cacheentry.h"
#include "thumbnail.h"

#include "decode/scaler.h"

#include <QCryptographicHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

namespace {

constexpr const char *kBucketNames[ThumbnailCache::kBucketCount] = {"normal", "large", "x-large",
                                                                    "xx-large"};
constexpr auto kBucketSides = ThumbnailCache::kBucketSides;
constexpr off_t kMaxEntryBytes = 32 * 1024 * 1024;
constexpr std::string_view kCaptureKey = "X-Tavrelo::CaptureTime";
constexpr std::string_view kNoCapture = "none";

// A missing or malformed text gives an empty result, while "none" gives a known answer without a
// time, so a file already found to have no capture time can be told from one not yet examined.
EntryCapture CaptureOf(std::string_view png)
{
    const std::optional<std::string> text = EntryText(png, kCaptureKey);
    if (!text)
        return {};
    if (*text == kNoCapture)
        return {true, std::nullopt};
    std::int64_t time = 0;
    const char *end = text->data() + text->size();
    const auto [at, error] = std::from_chars(text->data(), end, time);
    // The number must fill the whole text: "12x" parses as 12 but stops before the x and is
    // refused, as is a value beyond 64 bits.
    if (error != std::errc() || at != end)
        return {};
    return {true, time};
}

// Whether an entry of size have (in the picture's proportions) holds the thumbnail fitted
// into cell without enlarging.
bool Covers(QSize have, QSize cell)
{
    const QSize fitted = FittedSize(have, cell);
    // The empty check is needed because an empty fitted size could pass both comparisons.
    return !fitted.isEmpty() && have.width() >= fitted.width() && have.height() >= fitted.height();
}

// Failures, non-regular files and files over the limit all give an empty string, which callers see
// as an entry that does not match.
std::string ReadSmallFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxEntryBytes) {
        bytes.resize(std::size_t(st.st_size));
        // Cut to what was really read: a file that shrank after fstat leaves no zero padding, and
        // a read error gives an empty string.
        bytes.resize(std::size_t(std::max<ssize_t>(ReadFull(fd, bytes.data(), bytes.size()), 0)));
    }
    ::close(fd);
    return bytes;
}

// A temporary file (mode 0600) in the folder of target holding bytes; its name, or empty.
std::string WriteTemporary(const std::string &target, const std::string &bytes)
{
    // The same folder keeps the later rename within one file system. mkostemp replaces the X's in
    // name itself.
    std::string name = target.substr(0, target.find_last_of('/') + 1) + ".tavrelo-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return {};
    const bool wrote = WriteAll(fd, bytes);
    // close stands first so that the descriptor is released after a failed write too; its own
    // error counts as a failed write.
    if (::close(fd) != 0 || !wrote) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

bool WriteEntry(const std::string &target, const std::string &bytes)
{
    // Empty bytes mean that encoding failed; they are refused before a folder is made.
    if (bytes.empty() || !MakeFolders(target.substr(0, target.find_last_of('/') + 1), 0700))
        return false;
    const std::string temporary = WriteTemporary(target, bytes);
    if (temporary.empty())
        return false;
    // rename replaces an older entry in one step, so a reader sees the old or the new one whole.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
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
    // With an empty root Serves refuses every path, which turns the cache off.
    return {};
}

// What writing an entry of each bucket costs: the least CPU time a write took so far, 0 until
// the first. The least, because the first write of a run costs more than twice the next
// (cold caches, the compressor's tables), and a mean that starts there holds back entries
// that are worth writing.
struct ThumbnailCache::WriteCosts
{
    std::array<std::atomic<std::int64_t>, kBucketCount> micros{};
};

ThumbnailCache::ThumbnailCache(std::string root, Writes writes)
    : m_root(std::move(root))
    , m_writes(writes)
    , m_costs(std::make_shared<WriteCosts>())
{
    // Serves and EntryPath add their own slash, so "/a/thumbs//" becomes "/a/thumbs"; a lone "/"
    // stays.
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
    // Files inside the cache get no entries of their own. The added slash keeps a sibling served:
    // root "/a/thumbs" excludes "/a/thumbs/x.png" but not "/a/thumbs-old/x.png".
    return !m_root.empty() && path.starts_with('/') && !path.starts_with(m_root + '/');
}

QImage ThumbnailCache::Find(const std::string &path, std::int64_t mtime, QSize size,
                            QRgb background) const
{
    return Find(KeyOf(path), mtime, size, background);
}

QImage ThumbnailCache::Find(const Key &key, std::int64_t mtime, QSize size, QRgb background,
                            EntryCapture *capture) const
{
    if (!key.served || size.isEmpty())
        return {};
    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        // A conforming entry is at most its bucket's side long, and the fitted thumbnail is
        // at least the cell's shorter side long.
        if (kBucketSides[bucket] < std::min(size.width(), size.height()))
            continue;
        const std::string bytes = ReadSmallFile(EntryPath(key, bucket));
        // Checked before decoding, so a stale or foreign entry costs no pixel work. A mismatch
        // moves on to the next bucket, which may still hold a current entry.
        if (!TextsMatch(bytes, key.uri, mtime))
            continue;
        const QImage entry = DecodeEntry(bytes);
        // An entry can be smaller than its bucket allows, so its real size decides.
        if (!entry.isNull() && Covers(entry.size(), size)) {
            // Written on a hit alone; after a miss the caller's value is unchanged.
            if (capture != nullptr)
                *capture = CaptureOf(bytes);
            return FlattenAndFit(entry, size, background);
        }
    }
    return {};
}

bool ThumbnailCache::Store(const std::string &path, std::int64_t mtime, std::int64_t fileSize,
                           const QImage &picture, QSize size) const
{
    return Store(KeyOf(path), mtime, fileSize, picture, size);
}

bool ThumbnailCache::Store(const Key &key, std::int64_t mtime, std::int64_t fileSize,
                           const QImage &picture, QSize size, EntryCapture capture) const
{
    if (!key.served || picture.isNull() || size.isEmpty())
        return false;
    const int bucket = BucketFor(picture.size(), size);
    if (bucket < 0)
        return false;
    // The measured cost covers shrinking, encoding and writing, in CPU time, so waiting for the
    // disk does not count.
    const std::int64_t started = ThreadCpuMicros();
    const QSize fit = FitInto(picture.size(), kBucketSides[bucket]);
    const QImage entry = fit == picture.size() ? picture : ShrinkToFit(picture, fit);
    EntryTexts texts{{"Thumb::URI", key.uri},
                     {"Thumb::MTime", std::to_string(mtime)},
                     {"Thumb::Size", std::to_string(fileSize)},
                     {"Software", "Tavrelo"}};
    if (capture.known)
        texts.emplace_back(kCaptureKey,
                           capture.time ? std::to_string(*capture.time) : std::string(kNoCapture));
    const std::string png = EncodeEntry(entry, texts);
    const bool written = WriteEntry(EntryPath(key, bucket), png);
    std::atomic<std::int64_t> &least = m_costs->micros[std::size_t(bucket)];
    // At least 1, because 0 stands for no write so far.
    const std::int64_t spent = std::max<std::int64_t>(ThreadCpuMicros() - started, 1);
    // Keeps the minimum across threads. A failed exchange reloads seen: with 700 spent and 900
    // stored, another thread's 600 arriving first makes 700 < 600 false and ends the loop.
    for (std::int64_t seen = least; seen == 0 || spent < seen;) {
        if (least.compare_exchange_weak(seen, spent))
            break;
    }
    return written;
}

// The first bucket whose shrunken picture still covers the cell, or -1 when none does; Store and
// WorthStoring then decline.
int ThumbnailCache::BucketFor(QSize picture, QSize size)
{
    for (int bucket = 0; bucket < kBucketCount; ++bucket) {
        if (Covers(FitInto(picture, kBucketSides[bucket]), size))
            return bucket;
    }
    return -1;
}

bool ThumbnailCache::WorthStoring(const QImage &picture, QSize size,
                                  std::int64_t decodeMicros) const
{
    const int bucket = BucketFor(picture.size(), size);
    // The bucket is tested first, as -1 must not reach the index.
    return bucket >= 0 && decodeMicros >= WorthFromMicros()[std::size_t(bucket)];
}

std::array<std::uint32_t, ThumbnailCache::kBucketCount> ThumbnailCache::WorthFromMicros() const
{
    // The thresholds stay 0 in other write modes and until a bucket's first write, so that write
    // goes ahead and supplies the first measurement.
    std::array<std::uint32_t, kBucketCount> least{};
    if (m_writes == Writes::WhenWorthIt) {
        // Capped rather than wrapped: a product of 5000000000 becomes 4294967295, where a plain
        // cast would give 705032704 and let cheap decodes through.
        for (std::size_t bucket = 0; bucket < least.size(); ++bucket)
            least[bucket] = std::uint32_t(std::min<std::int64_t>(
                kWorthFactor * m_costs->micros[bucket], std::numeric_limits<std::uint32_t>::max()));
    }
    return least;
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
            // No modification time is compared: the entry keeps its Thumb::MTime, and Find judges
            // it later.
            if (!TextsMatch(bytes, fromKey.uri, std::nullopt))
                continue;
            const std::string target = EntryPath(toKey, bucket);
            // The target is in the source's bucket folder, which therefore exists already.
            const std::string temporary =
                WriteTemporary(target, WithTexts(bytes, {{"Thumb::URI", toKey.uri}}));
            // Skipping before old is extended leaves the source entry in place.
            if (temporary.empty())
                continue;
            pending.push_back({temporary, target});
            old.push_back(source);
        }
    }
    // All old names go before any new one appears. If a and b swap, renaming first would put a's
    // entry at b's name, and removing b's old entry would then delete it.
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
    // Paths the cache does not serve, and anything but a regular file, are decoded without it.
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
    const std::int64_t started = ThreadCpuMicros();
    thumbnail = LoadThumbnail(path, size, background, buffer, &decoded, why);
    // Store gets the time and size from decoded, not from the earlier stat, which is outdated if
    // the file changed in between. Its result is ignored, since the thumbnail is good without an
    // entry.
    if (!thumbnail.isNull()
        && cache.WorthStoring(decoded.picture, size, ThreadCpuMicros() - started))
        cache.Store(key, decoded.mtime, decoded.size, decoded.picture, size);
    return thumbnail;
}

} // namespace tavrelo
