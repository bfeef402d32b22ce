#pragma once
// Completing or rolling back a batch a kill interrupted, and undoing a finished one.
//
// Both work from the journal's plan alone: each file is looked for under its recorded names
// (old, new, any parking name) and known by its identity (device and inode; on file systems
// whose inode numbers do not survive a remount, by size and modification time instead). Only
// files found that way are moved; a name that holds another file is left alone and reported.
// The moves are planned by the same cycle-safe planner and run by RunPlan with the same
// no-replace rules, continuing the same journal (new parking names are recorded in it first),
// so a kill during recovery is recovered the same way. Placeholders a kill left are removed
// (only empty files that are none of the batch's files). A file left with two names by
// link + unlink keeps the one it is going to and loses the other.

#include "fs/journal.h"
#include "runner.h"

#include <string>
#include <vector>

namespace tavrelo {

// Where the files of an interrupted batch are now, looked up read-only by their recorded names
// and identities (as recovery finds them). A file found under neither name, or one that cannot
// be told from another file of the batch, is unknown.
// Files are counted one by one; a shot (a picture and its companions) counts as done only
// when every one of its files is at its new name.
struct BatchState
{
    long atNew = 0;
    long atOld = 0;
    long parked = 0; // under a temporary name
    long unknown = 0;
    long shots = 0;     // shots with several files in the batch
    long shotsDone = 0; // of those, the ones with every file at its new name
};
BatchState SurveyBatch(const JournalData &data);

struct UnfinishedRename
{
    std::string journalPath;
    JournalData data;
    std::string folder;        // the first folder's path, for the question
    bool weakIdentity = false; // some folder matches files by size and time only
    BatchState state;          // when it was found
};

// A journal that is damaged (its plan is not whole, or whole records follow a damaged one) or
// cannot be read. It is never acted on and never deleted: it is moved aside, and the user is
// told what it still yields.
struct DamagedJournal
{
    std::string keptAt;               // where it is now
    std::vector<std::string> folders; // the folders its plan names, as far as it can be read
    long files = 0;                   // the files its plan names, as far as it can be read
    // Files in those folders under a temporary name: what a batch may have left half done.
    std::vector<std::string> temporaryNames;
};

struct JournalScan
{
    std::vector<UnfinishedRename> unfinished;
    std::vector<DamagedJournal> damaged;
};

// The journals in stateFolder left by batches that did not end. Journals locked by a running
// copy of the program are skipped; one whose whole plan names no file is removed; damaged or
// unreadable ones are moved aside and reported.
JournalScan FindUnfinished(const std::string &stateFolder);

enum class RecoveryDirection { Complete, RollBack };

// Takes the journal at journalPath (nothing happens when another process holds it, or when it
// is not whole) and moves every file found to its new (Complete) or old (RollBack) name. A
// shot one of whose files cannot reach its goal, as planned or during the run, goes the other
// way whole (RenameOutcome::shotsKept: back to its old names when completing, on to its new
// names when rolling back), also with its files that were at their goal already; one that
// cannot, without replacing a file, is in RenameOutcome::shotsSplit. A torn last record is cut
// off first. The journal is removed when the pass ends. Board indices in the callbacks and
// failures are indices into data.files.
// After Complete, the outcome's done holds every file of the batch that is at its new name
// (also those moved before the kill), so UndoRename can take the whole batch back; after
// RollBack, or when the pass was cut short, it is empty.
RenameOutcome Recover(const std::string &journalPath, RecoveryDirection direction,
                      const RenameCallbacks &callbacks, const RunOptions &options = {});

// Gives every file of a finished batch (RenameOutcome::done) its old name again, journaled in
// options.journalFolder; shots as in a RollBack. Indices are into done.files.
RenameOutcome UndoRename(const JournalData &done, const RenameCallbacks &callbacks,
                         const RunOptions &options = {});

} // namespace tavrelo
