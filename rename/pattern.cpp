/*
 * Builds a new file name in one pass over the pattern and judges whether a name is usable.
 * ExpandPattern does not check its own result; the planner runs IsValidName on each name before
 * making a target path from it.
 */
#include "pattern.h"

#include "base/paths.h"
#include "base/text.h"

namespace tavrelo {

namespace {

bool IsEndPlaceholder(std::string_view text)
{
    static constexpr std::string_view kEnd = "%END%";
    if (text.size() < kEnd.size())
        return false;
    for (std::size_t i = 0; i < kEnd.size(); ++i) {
        if (AsciiUpper(text[i]) != kEnd[i])
            return false;
    }
    return true;
}

} // namespace

std::string ExpandPattern(std::string_view pattern, std::uint64_t index, std::string_view path)
{
    const std::string digits = std::to_string(index);
    std::string extension; // looked up only when the pattern asks for it
    bool haveExtension = false;

    std::string name;
    name.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] == '$') {
            std::size_t run = 0;
            while (i + run < pattern.size() && pattern[i + run] == '$')
                ++run;
            i += run;
            while (run > 0) {
                // For index 7 and 32 dollars the pieces are 30 and 2: the number is written twice,
                // first as 29 zeros and a 7, then as 07. With index 1234 and a piece of 3 nothing
                // is padded and all four digits go in.
                const std::size_t piece = run > kMaxDollarRun ? kMaxDollarRun : run;
                run -= piece;
                if (digits.size() < piece)
                    name.append(piece - digits.size(), '0');
                name += digits;
            }
        } else if (pattern[i] == '%' && IsEndPlaceholder(pattern.substr(i))) {
            if (!haveExtension) {
                extension = ExtensionPart(path);
                haveExtension = true;
            }
            name += extension;
            // The length of the placeholder; IsEndPlaceholder has matched that many characters.
            i += 5;
        } else {
            name += pattern[i];
            ++i;
        }
    }
    return name;
}

bool IsValidName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes)
        return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

} // namespace tavrelo
