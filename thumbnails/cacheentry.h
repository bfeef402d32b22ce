#pragma once
// The file side of a shared cache entry (thumbcache.h): a PNG with text chunks. Texts are
// read from the chunks without decoding pixels; entries are written by our own fast encoder,
// and a text is replaced by rewriting only the chunks. Pure functions on bytes.

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrelo {

// Entries of other programs may be larger than their bucket; beyond this they are not ours
// to decode.
inline constexpr int kMaxEntrySide = 4096;

using EntryTexts = std::vector<std::pair<std::string_view, std::string>>;

// Whether png is a PNG of a sane size whose Thumb::URI is uri (and, unless mtime is null,
// whose Thumb::MTime is mtime), in any text chunk form: tEXt, zTXt or iTXt.
bool TextsMatch(std::string_view png, const std::string &uri, std::optional<std::int64_t> mtime);

// The value of png's text chunk of key (the last one, in any form); none without one or when
// png's chunks do not add up.
std::optional<std::string> EntryText(std::string_view png, std::string_view key);

// An entry's picture with alpha; null when it is not a PNG of a sane size.
QImage DecodeEntry(const std::string &bytes);

// The PNG with the given tEXt chunks right after its header, and any earlier text chunk of
// the same keys left out; empty when png's chunks do not add up.
std::string WithTexts(std::string_view png, const EntryTexts &texts);

// The picture as an 8-bit RGB PNG (RGBA when it has alpha) with the given tEXt chunks after
// its header; empty when deflating fails.
std::string EncodeEntry(const QImage &picture, const EntryTexts &texts);

} // namespace tavrelo
