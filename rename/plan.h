#pragma once
// Planning a batch rename: every target is computed first, then the renames are put into an
// order in which the batch never collides with itself.
//
// A target that is the current name of another entry that will itself move away is no
// conflict: that entry moves first. Cycles (swaps, rotations) are broken by parking one of
// their files under a temporary name in the same folder; the temporary name starts with
// kTemporaryPrefix and a token and ends with the file's own name, so a left-over file shows
// where it belongs. A target that is the same file under another spelling (another letter
// case on a case-insensitive file system) is a cycle of one and goes through a temporary
// name too. In such a folder (PlanFolder::foldsCase) names that differ only in letter case
// are one name for every check: two targets, a target and a file outside the batch.
//
// Planning opens each folder once (the plan keeps the descriptors; the run works relative to
// them) and looks at each source there: its identity is what the run moves. Two entries with
// the same folder identity and name are one file listed twice (a folder on the board through
// a symlinked path and its real path); two names of one file (a hard link) are one file too,
// and only the first is renamed. Both are problems to resolve before the batch runs. Other
// paths (targets that
// are not entries, temporary names) are asked of probe (a fresh FolderProbe by default: one
// listing per folder). O(n) expected.

#include "board/entrylist.h"
#include "fs/renamefile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

enum class PlanProblem {
    None,            // will be renamed
    Unchanged,       // the target is the path itself: counts as done
    InvalidName,     // never given to the file system
    DuplicateTarget, // an earlier entry (or one that keeps this name) gets the same target
    TargetExists,    // the target is taken by a file that is not renamed away
    ListedTwice,     // an earlier entry is the same file; that one renames the file
    HardLink,        // an earlier entry is another name of this file; this name stays
    Missing,         // the source is gone, or is a folder
    NotWritable,     // the folder refuses us changes
    Replaced,        // the name holds another file than the one the board added
    ShotBlocked,     // another file of its shot cannot be renamed: the whole shot stays
};

struct PlannedEntry
{
    std::string from; // the path as listed
    std::string name; // the expanded name, also when invalid (it goes into the error text)
    std::string to;   // FolderPart(from) + name; empty when the name is invalid
    std::string temp; // the parking path of a cycle's first entry; empty otherwise
    PlanProblem problem = PlanProblem::None;
    long firstListing = -1; // ListedTwice, HardLink: the entry that renames this file
    long shot = -1;         // a companion: the entry of its shot's main file; -1 otherwise
    int folder = -1;        // index into RenamePlan::folders; -1 when the name is invalid
    FileKey file;           // the source's identity when planned
    // Where the run takes this file when its shot fails: from when empty. Recovery and undo
    // set the name the other direction gives it, which is not always where it was found.
    std::string back;
};

struct PlanFolder
{
    std::string path;       // FolderPart of the entries' paths
    FileKey key;            // the folder's identity
    std::shared_ptr<Fd> fd; // opened once when planning; invalid when it could not be opened
    bool writable = false;  // faccessat(W_OK | X_OK, AT_EACCESS)
    bool stableIdentity = true;
    // Names that differ only in ASCII letter case are one name here (vfat, exFAT, a casefold
    // folder), as a source's other spelling showed. Wider Unicode folding is left to the
    // no-replace moves.
    bool foldsCase = false;
};

enum class StepKind {
    Keep,   // Unchanged entry
    Fail,   // an entry with a problem: nothing is touched, the error is reported
    Follow, // ListedTwice or HardLink: its first listing renames the file; nothing is asked
    Move,   // from -> to; its target is free by the time it runs
    Cycle   // order[begin] parks under temp, the others move in order, then it moves to its target
};

struct PlanStep
{
    StepKind kind;
    std::size_t begin; // range in RenamePlan::order
    std::size_t end;
};

struct PlanCounts
{
    long moves = 0;
    long unchanged = 0;
    long invalid = 0;
    long duplicates = 0;
    long exists = 0;
    long listedTwice = 0;
    long hardLinks = 0;     // HardLink entries
    long hardLinkFiles = 0; // the files they are names of
    long missing = 0;
    long notWritable = 0;
    long replaced = 0;
    long shotBlocked = 0; // ShotBlocked entries
    long problems() const
    {
        return invalid + duplicates + exists + listedTwice + hardLinks + missing + notWritable
               + replaced + shotBlocked;
    }
};

struct RenamePlan
{
    std::vector<PlanFolder> folders;
    // Board order; the companions of shots (see PlanShots) follow the board's entries.
    std::vector<PlannedEntry> entries;
    long companions = 0;     // how many of entries are companions (from PlanShots: the last ones)
    std::vector<long> order; // board indices in the order they are handled
    std::vector<PlanStep> steps; // every entry is in exactly one step
    PlanCounts counts;
};

// What is at a path, or nullopt when nothing is.
using FileProbe = std::function<std::optional<FileKey>(const std::string &path)>;

// Plans renaming paths (in board order) by pattern. An empty probe means a fresh FolderProbe.
// token seeds the temporary names; 0 picks a random one.
RenamePlan PlanRename(const std::vector<std::string> &paths, std::string_view pattern,
                      const FileProbe &probe = {}, std::uint32_t token = 0);
// The same for the board's entries: added[i] is the file paths[i] held when it was added
// (inode 0: not known). An entry whose name holds another file now is not renamed, where the
// folder's inode numbers last (PlanFolder::stableIdentity).
RenamePlan PlanRename(const std::vector<std::string> &paths, const std::vector<FileIdentity> &added,
                      std::string_view pattern, const FileProbe &probe = {});
// PlanRename for shots: companions[i] (nullptr or empty for none) travel with paths[i], in its
// folder. A picture companion's name is the pattern for the same index on its own name (its
// own extension for %END%); a sidecar takes its picture's new name plus its suffix
// ("IMG_1.CR2.xmp" after "IMG_1.CR2", else the part after the stem: "IMG_1.xmp"). Companions
// are planned like any entry, after the board's entries (PlannedEntry::shot); a sidecar's
// identity is not checked against the one at adding, since editors rewrite it, and a sidecar
// that is gone is left out. A shot moves whole or not at all: when one of its files cannot
// move, the others are ShotBlocked (and whatever waits for their names cannot move either).
RenamePlan PlanShots(const std::vector<std::string> &paths, const std::vector<FileIdentity> &added,
                     const std::vector<const Companions *> &companions, std::string_view pattern,
                     const FileProbe &probe = {}, std::uint32_t token = 0);
// The new name of a companion of the file now named mainName that is renamed to mainNewName,
// with picture its RAW companion (empty for none) renamed to pictureNewName.
std::string SidecarName(std::string_view sidecar, std::string_view mainName,
                        std::string_view mainNewName, std::string_view picture,
                        std::string_view pictureNewName);
// pattern says where the extension goes ("%END%" in any letter case): without it, a shot's
// files would get one name.
bool PatternKeepsExtensions(std::string_view pattern);

// The same for given new names (names[i] for paths[i]), as recovery and undo plan. Names of
// one file are planned each on its own here (no HardLink): a journal may hold several.
// shotOf[i], where given, is the entry of the main file of i's shot, or -1 (see PlanShots).
RenamePlan PlanNames(const std::vector<std::string> &paths, const std::vector<std::string> &names,
                     const FileProbe &probe = {}, std::uint32_t token = 0,
                     const std::vector<long> &shotOf = {});

inline constexpr std::string_view kTemporaryPrefix = "tavrelo-tmp-";

// kTemporaryPrefix + 8 hex digits of token + '-' + fileName, with fileName cut at the end
// where the whole would pass 255 bytes, never inside a UTF-8 character.
std::string TemporaryName(std::string_view fileName, std::uint32_t token);
// The original name inside a temporary name (maybe cut), or nullopt for another name.
std::optional<std::string> NameFromTemporary(std::string_view name);

} // namespace tavrelo
