#pragma once
// Shots: the files a camera and the photo editors write for one photo, grouped by name.
//
// A shot is at most one camera RAW and at most one rendered picture with the same stem (the
// name without its last extension, compared without letter case), plus their sidecars:
// <full name>.<ext> and <stem>.<ext> for the sidecar extensions (any letter case). Any other
// mix of pictures with one stem (two RAWs, a RAW with two rendered pictures, a PNG beside a
// JPEG) stays separate files: an ambiguous case is never guessed. A sidecar that would belong
// to more than one of those stays with none. The main file, the one shown, is the rendered
// picture when there is one, else the RAW. Only names and the extension lists decide, never
// content. Plain C++; the caller fills ShotFormats from the format table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

// Lower case.
inline constexpr std::array<std::string_view, 4> kSidecarExtensions{"xmp", "pp3", "dop", "aae"};

// Extensions in lower case, by what the format table says a file of that name is.
struct ShotFormats
{
    std::vector<std::string> raw;      // camera RAW
    std::vector<std::string> rendered; // rendered photos that pair with a RAW (JPEG, HEIF)
    std::vector<std::string> pictures; // every other picture extension: pairs with nothing
};

struct Shot
{
    std::size_t main = 0;                // index into the names grouped
    std::vector<std::size_t> companions; // the RAW beside a rendered picture first, then sidecars
    std::size_t sidecars = 0;            // how many of companions are sidecars (the last ones)
};

// A shot of GroupShots: its companions are ShotGrouping::companions[firstCompanion ..
// firstCompanion + companions), in the order of Shot::companions.
struct GroupedShot
{
    std::uint32_t main = 0;
    std::uint32_t firstCompanion = 0;
    std::uint32_t companions = 0;
    std::uint32_t sidecars = 0; // the last ones of its companions
};

struct ShotGrouping
{
    // One per file that is not a companion of another, in the order of the names given.
    std::vector<GroupedShot> shots;
    // The shots' companions, one shot after the other: one array for the whole folder.
    std::vector<std::uint32_t> companions;
    // Sidecars that more than one shot could claim: they belong to none and are no shot.
    std::vector<std::size_t> sharedSidecars;

    Shot At(std::size_t k) const;
};

// Whether GroupShots could make a shot of more than one file: some name has a camera RAW or
// a sidecar extension. Without one, every file is a shot of its own. O(n).
bool CanGroup(const std::vector<std::string> &names, const ShotFormats &formats);

// Groups the names of one folder's files (file names, not paths; fewer than 2^32 - 1).
// O(n) expected.
ShotGrouping GroupShots(const std::vector<std::string> &names, const ShotFormats &formats);

// Files named one by one (a drop, the file dialog, the command line) bring no other file from
// disk, but the shot rules apply among them and against the entries already on the board: a
// named file that GroupShots puts into one shot with all the files of exactly one entry of its
// folder joins that entry; the others are grouped among themselves. Every named file ends in
// a shot or joins an entry (a sidecar that several could claim is an entry of its own, as
// any file named is). Folders are told apart by the caller's key (their identity).
struct FolderFile
{
    std::size_t folder = 0;
    std::string name;
};
// An entry's files in its folder: its main file first, then its companions.
struct EntryFiles
{
    std::size_t folder = 0;
    std::vector<std::string> names;
};
// A file of a joined shot: one of the entry's (index into EntryFiles::names) or a named one.
struct ShotFile
{
    bool named = false;
    std::size_t index = 0;
    bool operator==(const ShotFile &) const = default;
};
struct JoinedEntry
{
    std::size_t entry = 0; // index into the entries given
    ShotFile main;         // the entry's main file, or a named rendered picture that takes over
    std::vector<ShotFile> companions; // as in Shot: the picture first, then sidecars
    std::size_t sidecars = 0;
};
struct NamedGrouping
{
    // Shots of named files only (indices into named), in the order of their main files.
    std::vector<Shot> shots;
    // Entries that named files join, in the order of the entries.
    std::vector<JoinedEntry> joined;
};
// O(n) expected in the named files and the entries' files. A named name that one of the
// entries of its folder already holds stays out of any join (it is a second listing).
NamedGrouping GroupNamed(const std::vector<FolderFile> &named,
                         const std::vector<EntryFiles> &entries, const ShotFormats &formats);

// The sidecars of one folder (names: its files) that several shots could claim (see
// ShotGrouping::sharedSidecars), and that one of the files renamed (names in that folder)
// would claim: they stay unchanged. A sidecar that is renamed itself is none of them.
// Indices into names, ascending. O(n) expected.
std::vector<std::size_t> SharedSidecarsOf(const std::vector<std::string> &names,
                                          const std::vector<std::string> &renamed,
                                          const ShotFormats &formats);

// ext (lower case, without the dot) is one of kSidecarExtensions.
bool IsSidecarExtension(std::string_view ext);

} // namespace tavrelo
