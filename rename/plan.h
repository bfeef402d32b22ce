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
// name too.
//
// Planning reads the disk only through probe (a fresh FolderProbe by default: one listing per
// folder): for each target that is not the path of an entry, for each source once some such
// target turns out to exist, and for each temporary name. Pure otherwise, O(n) expected.

#include "fs/renamefile.h"

#include <cstdint>
#include <functional>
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
    ListedTwice,     // an earlier entry has the same path; that one renames the file
};

struct PlannedEntry
{
    std::string from; // the path as listed
    std::string name; // the expanded name, also when invalid (it goes into the error text)
    std::string to;   // FolderPart(from) + name; empty when the name is invalid
    std::string temp; // the parking path of a cycle's first entry; empty otherwise
    PlanProblem problem = PlanProblem::None;
    long firstListing = -1; // ListedTwice: the entry that renames this file
};

enum class StepKind {
    Keep, // Unchanged entry
    Fail, // an entry with a problem: nothing is touched, the error is reported
    Move, // from -> to; its target is free by the time it runs
    Cycle // order[begin] parks under temp, the others move in order, then it moves to its target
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
    long problems() const { return invalid + duplicates + exists + listedTwice; }
};

struct RenamePlan
{
    std::vector<PlannedEntry> entries; // board order
    std::vector<long> order;           // board indices in the order they are handled
    std::vector<PlanStep> steps;       // every entry is in exactly one step
    PlanCounts counts;
};

// What is at a path, or nullopt when nothing is.
using FileProbe = std::function<std::optional<FileKey>(const std::string &path)>;

// Plans renaming paths (in board order) by pattern. An empty probe means a fresh FolderProbe.
// token seeds the temporary names; 0 picks a random one.
RenamePlan PlanRename(const std::vector<std::string> &paths, std::string_view pattern,
                      const FileProbe &probe = {}, std::uint32_t token = 0);

inline constexpr std::string_view kTemporaryPrefix = "tavrelo-tmp-";

// kTemporaryPrefix + 8 hex digits of token + '-' + fileName, with fileName cut at the end
// where the whole would pass 255 bytes.
std::string TemporaryName(std::string_view fileName, std::uint32_t token);
// The original name inside a temporary name (maybe cut), or nullopt for another name.
std::optional<std::string> NameFromTemporary(std::string_view name);

} // namespace tavrelo
