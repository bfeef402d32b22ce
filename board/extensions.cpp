/*
 * Lower-cases a path's extension, ASCII letters only, and looks it up in kImageExtensions without
 * opening the file.
 */
#include "extensions.h"

#include "base/paths.h"
#include "base/text.h"

#include <algorithm>
#include <string>

namespace tavrelo {

bool HasImageExtension(std::string_view path)
{
    std::string ext = ExtensionPart(path);
    for (char &c : ext)
        c = AsciiLower(c);
    return std::find(kImageExtensions.begin(), kImageExtensions.end(), ext)
           != kImageExtensions.end();
}

} // namespace tavrelo
