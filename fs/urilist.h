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

// The local files of a uri-list, in order. Comments, non-file URIs, URIs naming another
// host, relative references and paths holding a NUL byte are skipped.
std::vector<std::string> DecodeUriList(std::string_view uriList);

} // namespace tavrelo
