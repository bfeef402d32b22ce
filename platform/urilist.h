#pragma once
// File lists as text/uri-list, made from and read back into exact path bytes.
//
// Each path becomes a percent-encoded file:// URI, so names that are not UTF-8, or hold a
// line feed, '#' or '%', survive the trip to other programs and back.

#include <QByteArray>

#include <string>
#include <vector>

namespace tavrelo {

QByteArray EncodeUriList(const std::vector<std::string> &paths);

// The local files of a uri-list, in order. Comments, non-file URIs, URIs naming another
// host, relative references and paths holding a NUL byte are skipped.
std::vector<std::string> DecodeUriList(const QByteArray &uriList);

} // namespace tavrelo
