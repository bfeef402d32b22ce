#pragma once
// File lists as text/uri-list, made from and read back into exact path bytes.
//
// Each path becomes a percent-encoded file:// URI, so names that are not UTF-8, or hold a
// line feed, '#' or '%', survive the trip to other programs and back.

#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

inline constexpr std::string_view kUriListMime = "text/uri-list";

std::string EncodeUriList(const std::vector<std::string> &paths);

// An absolute path as a file:// URI, byte for byte what GLib's g_filename_to_uri gives, as the
// desktop's thumbnail cache names entries by its MD5: unreserved characters and
// !$&'()*+,=:@/ stay, every other byte becomes %XX in upper case (GLib escapes ';' too). The
// uri-list above escapes more, which is also valid but would name other cache entries.
std::string FileUri(std::string_view absolutePath);

// The local files of a uri-list, in order. Comments, non-file URIs, URIs naming another
// host, relative references and paths holding a NUL byte are skipped.
std::vector<std::string> DecodeUriList(std::string_view uriList);

} // namespace tavrelo
