#pragma once
// Running a rename plan on disk, step by step, with a journal, the caller's progress, error
// question and board update.
//
// Every move works relative to the folder descriptors the plan opened, checks first that the
// name still holds the planned file (device and inode), and goes through RenameAt, so no file
// is ever replaced. Before the first move the whole plan is written to a journal and made
// durable (see fs/journal.h); a kill at any instant leaves a journal that recovery completes
// or rolls back. The journal is removed when the pass ends, unless SIGTERM or SIGINT arrived:
// those are held back during the pass (in the calling thread; block them in every thread),
// end it after the current move, and are delivered when the pass returns, the journal kept.
//
// Each entry is reported to progress exactly once (kept, renamed, following its first listing
// or failed); handled counts 1..Size. An entry that is the same file as an earlier one (a
// Follow step) is neither renamed nor asked about. A failed entry asks askContinue (the error
// dialog; true = go on); false, or false
// from progress, stops the pass. A cycle is closed before the pass stops, and when one of its
// renames fails, its files that already moved go back to their own names and the cycle asks
// once. Files renamed before a stop stay renamed. renamed tells where a file now is, also for
// later listings of the same file and for files moved back.
//
// A shot (a main file and its companions, PlannedEntry::shot) is renamed whole or not at all:
// when one of its files does not reach its target, every file of the shot goes back to its
// PlannedEntry::back name (its own name unless recovery says otherwise), also one that was at
// its target from the start; never replacing a file: one whose name was taken meanwhile stays
// where it is and the shot is reported as split. Files not yet moved are not moved on, and
// the shot asks once. Moving back is journaled like any move: the journal knows both names.

#include "fs/journal.h"
#include "fs/renamefile.h"
#include "plan.h"

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace tavrelo {

// Why an entry did not reach its target, as data; app/ words it.
struct RenameFailure
{
    long boardIndex = -1;
    std::string from;                        // the path as listed
    std::string name;                        // the name it should have got
    PlanProblem problem = PlanProblem::None; // a problem found by planning, or None
    // The errno of the step that failed: EEXIST the name is taken, ENOENT the file is gone,
    // kChangedError another file is under the name now; 0 when nothing was tried or the file
    // went back (a plan problem, a member of a cycle or a shot that failed elsewhere).
    int error = 0;
};

// The name holds another file than the one planned.
inline constexpr int kChangedError = ESTALE;
// Recovery cannot tell this file from another one of the batch (same size, time and content
// fingerprint where inode numbers do not last), so it moves neither.
inline constexpr int kAmbiguousError = ENOTUNIQ;

struct RenameCallbacks
{
    // After an entry is handled: its board index and how many are handled so far.
    // false stops the pass. May be empty.
    std::function<bool(long boardIndex, long handled)> progress;
    // An entry failed. true goes on. Empty means go on.
    std::function<bool(const RenameFailure &failure)> askContinue;
    // The file of the entry at boardIndex is now at newPath. May be empty.
    std::function<void(long boardIndex, const std::string &newPath)> renamed;
};

struct RunOptions
{
    // Where the journal goes (StateFolder() in the program). Empty: no journal, for tests of
    // the steps alone.
    std::string journalFolder;
    RenameMethod method = RenameMethod::Auto; // the seam for the fallbacks
    RenameHooks hooks;                        // more seams; beforeClaim also journals
    // Called before every rename on disk with the number done so far (a test kills here).
    std::function<void(long movesSoFar)> beforeMove;
    // Continue this journal instead of creating one (recovery and undo); the caller removes it.
    Journal *journal = nullptr;
    bool holdSignals = true;
};

struct RenameOutcome
{
    long renamed = 0;   // entries now at their target
    long unchanged = 0; // entries already at their target
    long failed = 0;    // entries that did not reach their target
    long following = 0; // entries whose file an earlier entry renames (Follow steps)
    bool stopped = false;
    bool interrupted = false; // by SIGTERM or SIGINT: the journal is kept
    int journalError = 0;     // the journal could not be made durable: nothing was moved
    bool journalKept = false; // recovery left files it could not tell apart: the journal stays
    std::vector<RenameFailure> failures;
    // Files that could be moved neither back nor on (only when another program changes the
    // folder during the pass). Their names still end with the original name.
    std::vector<std::string> leftUnderTemporaryName;
    // Second names link + unlink left and could not remove.
    std::vector<std::string> extraLinks;
    // Shots that were not renamed because one of their files could not be, by their main
    // file's path to go back to: kept whole under those names, or split (some of their files
    // could not go back; the failures tell which did not reach their target).
    std::vector<std::string> shotsKept;
    std::vector<std::string> shotsSplit;
    // The files that reached their target, as undo needs them; the files of a shot point at
    // the first of them (JournalFile::shot).
    JournalData done;
};

RenameOutcome RunPlan(const RenamePlan &plan, const RenameCallbacks &callbacks,
                      const RunOptions &options = {});

// The journal of plan's moves (folders and files in plan order; temporary names included),
// with the content fingerprints of Fingerprints (computed, or given by entry index).
JournalData JournalOf(const RenamePlan &plan);
JournalData JournalOf(const RenamePlan &plan, const std::vector<std::uint64_t> &prints);
// Per entry: the content fingerprint of a file whose folder's inode numbers do not last and
// whose size and time another entry there shares; 0 for every other one.
std::vector<std::uint64_t> Fingerprints(const RenamePlan &plan);

} // namespace tavrelo
