#include "naturalorder.h"

#include "base/text.h"

#include <algorithm>
#include <cstddef>

namespace tavrelo {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Compares the digit runs starting at a[i] and b[j] by value and moves both indices past them.
int CompareDigitRuns(std::string_view a, std::size_t &i, std::string_view b, std::size_t &j)
{
    while (i + 1 < a.size() && a[i] == '0' && IsDigit(a[i + 1]))
        ++i;
    while (j + 1 < b.size() && b[j] == '0' && IsDigit(b[j + 1]))
        ++j;
    const std::size_t startA = i;
    const std::size_t startB = j;
    while (i < a.size() && IsDigit(a[i]))
        ++i;
    while (j < b.size() && IsDigit(b[j]))
        ++j;
    // Without leading zeros the longer run is the larger value.
    if (i - startA != j - startB)
        return i - startA < j - startB ? -1 : 1;
    return a.substr(startA, i - startA).compare(b.substr(startB, j - startB));
}

// The order without the byte tie-break: equal for names that differ only in letter case or
// in leading zeros.
int CompareKeys(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            if (const int c = CompareDigitRuns(a, i, b, j))
                return c;
            continue;
        }
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[j]));
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace

void AppendNaturalSortKey(std::string &key, std::string_view name)
{
    // A letter becomes its lower case, any other non-digit byte itself; a digit run becomes
    // '0', its length without leading zeros in four bytes, then those digits. No other
    // token starts with '0', so a run ranks against other bytes as its first digit does.
    for (std::size_t i = 0; i < name.size();) {
        if (!IsDigit(name[i])) {
            key += AsciiLower(name[i++]);
            continue;
        }
        while (i + 1 < name.size() && name[i] == '0' && IsDigit(name[i + 1]))
            ++i;
        const std::size_t start = i;
        while (i < name.size() && IsDigit(name[i]))
            ++i;
        const std::size_t length = i - start;
        key += '0';
        for (int shift = 24; shift >= 0; shift -= 8)
            key += static_cast<char>((length >> shift) & 0xff);
        key.append(name.substr(start, length));
    }
}

int NaturalCompare(std::string_view a, std::string_view b)
{
    if (const int c = CompareKeys(a, b))
        return c;
    return a.compare(b);
}

std::vector<std::size_t> NaturalOrder(std::size_t count,
                                      const std::function<std::string_view(std::size_t)> &name)
{
    struct Item
    {
        std::size_t offset;
        std::size_t length;
        std::size_t index;
    };
    std::string keys;
    std::vector<Item> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = keys.size();
        AppendNaturalSortKey(keys, name(i));
        items.push_back({offset, keys.size() - offset, i});
    }
    const std::string_view all(keys);
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        if (const int c = all.substr(a.offset, a.length).compare(all.substr(b.offset, b.length)))
            return c < 0;
        return name(a.index).compare(name(b.index)) < 0;
    });
    std::vector<std::size_t> order;
    order.reserve(count);
    for (const Item &item : items)
        order.push_back(item.index);
    return order;
}

void SortNatural(std::vector<std::string> &names)
{
    const std::vector<std::size_t> order =
        NaturalOrder(names.size(), [&](std::size_t i) -> std::string_view { return names[i]; });
    std::vector<std::string> sorted;
    sorted.reserve(names.size());
    for (const std::size_t i : order)
        sorted.push_back(std::move(names[i]));
    names = std::move(sorted);
}

} // namespace tavrelo
