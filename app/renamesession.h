#pragma once
// The run, the undo and the recovery of a rename, as one operation. Each is a pass of the same
// routine (Perform): a progress window over the window ("Dateien umbenennen"), the callbacks,
// the board and the desktop's thumbnail cache following the moved files, the rename's step in
// the history, the summary of failures, and a notice in the window of what the pass did. Only
// the run can be stopped half-way (by "Abbrechen" or by
// "No" to an error question); an undo or a recovery stopped there would leave the folder mixed.
//
// The board follows files, not names: before a pass, each board entry is bound to the file of
// the batch it is (the same FileIdentity, listed under one of the names the batch knows for
// that file; where the identity cannot tell, because it was not read when the entry was added
// or the folder's inode numbers do not last, the name alone binds, unless it could be more than
// one file). Every move the pass reports then takes the bound entries along, and the cache
// entries move once, from where each file was to where it ended up.

#include "rename/recovery.h"
#include "renametexts.h"

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace tavrelo {

class AppState;
class BoardView;
class Dialogs;
class Notice;

class RenameSession
{
public:
    // window: the owner of the progress window, disabled while it is open. None is owned.
    RenameSession(AppState &state, BoardView &board, Dialogs &dialogs, QWidget &window);

    // "Umbennen": asks for the pattern and renames every listed file in board order. Each
    // renamed entry takes its new path; thumbnail, place and state stay. The cursor ends where
    // the pass was stopped, else on the last entry. The pattern dialog may take entries off the
    // board first (its problems area), each removal one step of the history.
    void RenameAll();
    // When the history's last step is a rename: asks, then gives its files their old names by
    // identity (a file changed since is left alone and reported). false when declined; true
    // when it was undone or the last step is no rename.
    bool UndoLastRename();
    // Whether the history's last step is a rename.
    bool LastStepIsRename() const;
    // At start: tells about each damaged journal, then asks about each batch a kill
    // interrupted (journals in StateFolder()) and completes or rolls it back as answered;
    // "Später" keeps it for the next start.
    void RecoverUnfinished();
    // Completes or rolls back one interrupted batch (also one found later, or kept aside).
    void Recover(const UnfinishedRename &unfinished, RecoveryDirection direction);

    // The files a pass may move, with the paths the board may list each under before the pass
    // (the first is where the desktop's cache has its thumbnail).
    struct BatchFile
    {
        FileIdentity identity; // as planned or journaled
        bool lasting = true;   // its folder's inode numbers last, so the identity tells
        std::vector<std::string> names;
    };

private:
    struct Pass
    {
        std::vector<BatchFile> files;         // indexed as the pass's callbacks index them
        RenamePass kind = RenamePass::Rename; // only the run stops on "Abbrechen" or "No"
        std::function<RenameOutcome(const RenameCallbacks &callbacks)> run;
    };
    // Runs pass; the index of the file it was stopped at, or -1.
    long Perform(Pass pass);
    // Takes the entries at boardIndices off the board: one step of the history.
    void RemoveEntries(const std::vector<long> &boardIndices);
    class Board;

    AppState &m_state;
    BoardView &m_board;
    Dialogs &m_dialogs;
    QWidget &m_window;
    Notice *m_notice = nullptr; // made on first use, over the board
};

} // namespace tavrelo
