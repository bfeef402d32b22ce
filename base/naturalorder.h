#pragma once
// The order in which file managers list names ("natural" order).
//
// Runs of ASCII digits compare by their value (IMG_2 before IMG_10, 007 equal to 7), ASCII
// letters compare without case, every other byte by its value. Names equal under those rules
// are ordered by their exact bytes, so the order is total and deterministic for any bytes,
// also for names that are not UTF-8. A digit run sorts between '/' and ':' like a digit.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

// <0, 0 or >0; 0 only for identical byte strings.
int NaturalCompare(std::string_view a, std::string_view b);

// Appends to key a byte string whose plain byte order (std::string::compare) is the order
// above without its byte tie-break: names that differ only in letter case or leading zeros get
// equal keys. For sorting many names: one key per name, many keys in one buffer, instead of
// parsing both names in every comparison.
void AppendNaturalSortKey(std::string &key, std::string_view name);

// The indices 0..count-1 ordered by NaturalCompare of name(i). The keys are made once per
// name, so that sorting compares plain bytes: many times faster than NaturalLess on large
// lists. name's views must stay valid during the call.
std::vector<std::size_t> NaturalOrder(std::size_t count,
                                      const std::function<std::string_view(std::size_t)> &name);

// Sorts names by NaturalOrder.
void SortNatural(std::vector<std::string> &names);

inline bool NaturalLess(std::string_view a, std::string_view b)
{
    return NaturalCompare(a, b) < 0;
}

} // namespace tavrelo
