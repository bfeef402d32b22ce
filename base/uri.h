#pragma once
// The file:// URI of a path, as the desktop's thumbnail cache and drag data name files.

#include <string>
#include <string_view>

namespace tavrelo {

// An absolute path as a file:// URI, byte for byte what GLib's g_filename_to_uri gives, as the
// desktop's thumbnail cache names entries by its MD5: unreserved characters and
// !$&'()*+,=:@/ stay, every other byte becomes %XX in upper case (GLib escapes ';' too).
std::string FileUri(std::string_view absolutePath);

} // namespace tavrelo
