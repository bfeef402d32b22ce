#pragma once
// Running a rename plan on disk, step by step, with the caller's progress, error question
// and board update.
//
// Every rename goes through RenameNoReplace, so no file is ever replaced. Each entry is
// reported to progress exactly once (kept, renamed or failed); handled counts 1..Size.
// A failed entry asks askContinue (the error dialog; true = go on); false, or false from
// progress, stops the pass. A cycle is closed before the pass stops, and when one of its
// renames fails, its files that already moved go back to their own names: no file is ever
// left under a temporary name (unless the disk changes under us, see leftUnderTemporaryName).
// Files renamed before a stop stay renamed. renamed tells where a file now is, also for
// later listings of the same path and for files moved back.

#include "fs/renamefile.h"
#include "plan.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

// Why an entry did not reach its target, as data; app/ words it.
struct RenameFailure
{
    long boardIndex = -1;
    std::string from;                        // the path as listed
    std::string name;                        // the name it should have got
    PlanProblem problem = PlanProblem::None; // a problem found by planning, or None
    int error = 0; // the errno of the step that failed (EEXIST: the name is taken); 0 when
                   // nothing was tried (a plan problem, or a cycle that could not run)
};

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

struct RenameOutcome
{
    long renamed = 0;   // entries now at their target
    long unchanged = 0; // entries already at their target
    long failed = 0;    // entries reported to askContinue
    bool stopped = false;
    // Files that could be moved neither back nor on (only when another program changes the
    // folder during the pass). Their names still end with the original name.
    std::vector<std::string> leftUnderTemporaryName;
};

RenameOutcome RunPlan(const RenamePlan &plan, const RenameCallbacks &callbacks,
                      RenameMethod method = RenameMethod::Auto);

} // namespace tavrelo
