#pragma once
// Which file a name holds: the device and inode numbers it had when it was looked at. Two names
// with one identity are one file (hard links, or one folder reached through two paths). Inode 0
// means "not known" (the file could not be looked at); an unknown identity tells nothing.
//
// Plain C++ and header-only, so that the board model (which records the file each entry was
// added from) can take it without linking the file-system layer. Compare identities through
// this type only; nothing else reads device and inode numbers for that.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tavrelo {

struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool Known() const { return inode != 0; }
    bool operator==(const FileIdentity &) const = default;
};

// Whether a and b may be one file: equal, or one of them unknown.
inline bool MayBeSameFile(const FileIdentity &a, const FileIdentity &b)
{
    return !a.Known() || !b.Known() || a == b;
}

} // namespace tavrelo

template <> struct std::hash<tavrelo::FileIdentity>
{
    std::size_t operator()(const tavrelo::FileIdentity &id) const noexcept
    {
        return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};
