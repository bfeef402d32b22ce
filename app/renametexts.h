#pragma once
// The German texts of the rename: how failures, outcomes and interrupted batches that rename/
// reports as data are put to the user.

#include "rename/recovery.h"
#include "rename/runner.h"

#include <QString>

namespace tavrelo {

inline constexpr char kRenameErrorTitle[] = "Fehler!";

// Why a step failed, in a few words: the system's reason (errno) or the plan's problem.
QString RenameReason(const RenameFailure &failure);

// The text of the "Fehler!" question for a failed entry, its reason as the last line. File
// names are shown with invalid bytes as U+FFFD.
QString RenameErrorQuestion(const RenameFailure &failure);

// The passes that move a batch's files.
enum class RenamePass { Rename, Undo, Complete, RollBack };

// The summary after a batch with any failure: files left under temporary names, extra links,
// shots kept whole or split (under the names pass moves them from, old or new), failed steps
// with their reasons (the first 30 of each, then how many more). Empty when there is nothing
// to report.
QString RenameSummaryText(const RenameOutcome &outcome, RenamePass pass = RenamePass::Rename);

// One line on what a pass did, told in the window after every pass: "300 Dateien umbenannt",
// with how many did not get their name.
QString RenameDoneText(RenamePass pass, const RenameOutcome &outcome);

// What the user is told at start about a damaged journal that was kept aside.
QString DamagedJournalText(const DamagedJournal &damaged);

// The start question for a batch a kill interrupted: how many of its files were moved already,
// and what each answer ("Fertigstellen", "Rückgängig machen", "Später") will do.
QString RecoveryQuestion(const UnfinishedRename &unfinished);

} // namespace tavrelo
