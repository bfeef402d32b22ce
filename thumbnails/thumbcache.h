#pragma once
// The desktop's shared thumbnail cache (the freedesktop Thumbnail Managing Standard), so that
// a folder the file manager or an image viewer has seen loads without decoding, and ours
// serve them in turn.
//
// An entry is root/<bucket>/<md5 of the file's URI>.png for the buckets normal (128), large
// (256), x-large (512) and xx-large (1024). It is valid while its Thumb::URI equals the file's
// URI and its Thumb::MTime the file's modification time in seconds. It covers a cell when it
// is at least as large as the thumbnail fitted into that cell (FittedSize of the entry's
// size, decode/scaler.h), so that nothing is enlarged. The fitted size is taken from the
// entry's proportions, which may differ from the file's by a rounding: a thumbnail from the
// cache can be a pixel wider or higher than one decoded from the file.
// Damaged, stale, foreign or too small entries are passed over and count as missing. Files
// inside the cache folder are neither looked up nor stored. Paths must be absolute; others
// are passed over too. Every operation is safe from any thread.

#include "decode/decode.h"
#include "decode/missing.h"

#include <QImage>
#include <QRgb>
#include <QSize>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavrelo {

// A file's capture time as its entry keeps it (our own key, X-Tavrelo::CaptureTime), so that
// a thumbnail from the cache needs no decoder to sort by: known when the entry says, time empty
// when the file has none. Entries of other programs do not say.
struct EntryCapture
{
    bool known = false;
    std::optional<std::int64_t> time;
};

class ThumbnailCache
{
public:
    // $XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails; empty when neither is set.
    static std::string DefaultRoot();

    // Which entries are written after a decode (WorthStoring).
    enum class Writes { WhenWorthIt, Always };

    // An empty root turns the cache off: nothing is found, nothing stored.
    explicit ThumbnailCache(std::string root, Writes writes = Writes::WhenWorthIt);

    const std::string &Root() const { return m_root; }

    // The thumbnail fitted into the cell size from the smallest valid entry that covers it,
    // area-averaged and flattened onto background; null when there is none.
    QImage Find(const std::string &path, std::int64_t mtime, QSize size, QRgb background) const;

    // Writes picture (the decoded file in its own proportions) into the smallest bucket whose
    // entry covers the cell size: shrunk to at most the bucket on its long side, with Thumb::URI,
    // Thumb::MTime, Thumb::Size and Software; through a temporary file renamed into place, mode
    // 0600, folders 0700. False, with nothing written, when no bucket covers size or the
    // picture is too small to.
    bool Store(const std::string &path, std::int64_t mtime, std::int64_t fileSize,
               const QImage &picture, QSize size) const;

    // After files were renamed (old path, new path): each valid entry of an old path moves to
    // its new URI's name with Thumb::URI updated, as the standard asks; other chunks are
    // kept as they are.
    void Move(const std::vector<std::pair<std::string, std::string>> &renamed) const;

    // Where the entry of path in bucket (an index into the four) lives.
    std::string EntryPath(const std::string &path, int bucket) const;

    static constexpr int kBucketCount = 4;
    // The longest side of each bucket's entries, ascending.
    static constexpr std::array<int, kBucketCount> kBucketSides{128, 256, 512, 1024};

    // Whether path may have entries: the cache is on, path absolute and outside the cache.
    bool Serves(const std::string &path) const;

    // A file's URI and the MD5 that names its entries, computed once for a lookup and the
    // store after it. served: the cache is on and serves the path (else both are empty).
    struct Key
    {
        bool served = false;
        std::string uri;
        std::string md5; // in hex
    };
    Key KeyOf(const std::string &path) const;
    // With capture, also what the entry found says of the file's capture time.
    QImage Find(const Key &key, std::int64_t mtime, QSize size, QRgb background,
                EntryCapture *capture = nullptr) const;
    bool Store(const Key &key, std::int64_t mtime, std::int64_t fileSize, const QImage &picture,
               QSize size, EntryCapture capture = {}) const;

    // Whether the entry Store would write for picture at size is worth writing for a file
    // whose decoding took decodeMicros of CPU time. Reading an entry back costs about a third
    // of writing it, so an entry pays only where decoding costs well over that; where decoding
    // is cheap (small pictures) writing would double the cost of a load. The rule: decoding
    // took at least kWorthFactor times what writing an entry of that bucket costs in this run
    // (the least CPU time Store took for one so far, as decoding is measured in CPU time; the
    // first entry of a bucket is written to measure it). So writing costs about a tenth of
    // decoding at most, on a fast machine or a slow one. With Writes::Always: every entry.
    bool WorthStoring(const QImage &picture, QSize size, std::int64_t decodeMicros) const;
    // The same as the least decoding time per bucket, for a decoder helper to apply
    // (decode/handover.h, DecodeRequest::keepFromMicros).
    std::array<std::uint32_t, kBucketCount> WorthFromMicros() const;
    static constexpr std::int64_t kWorthFactor = 10;

private:
    std::string EntryPath(const Key &key, int bucket) const;
    // The bucket whose entry for picture covers size, or -1.
    static int BucketFor(QSize picture, QSize size);

    struct WriteCosts;
    std::string m_root;
    Writes m_writes = Writes::WhenWorthIt;
    std::shared_ptr<WriteCosts> m_costs; // shared by copies: one run's measure
};

// A thumbnail as LoadThumbnail makes it, but taken from the cache when it holds a valid entry
// that covers size, and stored there after decoding when it does not and the entry is worth
// writing (ThumbnailCache::WorthStoring). *why as LoadThumbnail
// sets it.
QImage LoadThumbnail(const std::string &path, QSize size, QRgb background, FileBuffer &buffer,
                     const ThumbnailCache &cache, Missing *why = nullptr);

} // namespace tavrelo
