#pragma once
// Every command that changes the board: adding (folder, files, drops), the thumbnail size,
// the rename (handed to RenameSession), and the drag of entries with its hand-shake. MainWindow
// owns the widgets and wires buttons and board signals to these commands; BoardView only paints,
// hit-tests and reports input. Presses, right clicks and keys on the board change the selection by
// its rules (board/selection.h); keys are found in the key map (keymap.h).
//
// Long operations run synchronously inside the command and report to a ProgressWindow over
// the window; the window is disabled meanwhile. Adding decodes on the ThumbnailPool while
// this thread takes the results in order, so the GUI thread never decodes a picture; it waits
// for one only until the progress window's next refresh, so events run however slow a file.
//
// The drag hand-shake: BeginDrag makes the drag data with a token unique to this drag. A
// drop on the board that carries that token is recorded, not added, because the drag call
// is still running then; FinishDrag applies the outcome once the drag call has returned.

#include "board/sorting.h"
#include "fs/folderlisting.h"
#include "renamesession.h"
#include "shotlisting.h"
#include "thumbnails/thumbnailpool.h"
#include "thumbrefiner.h"
#include "thumbstore.h"

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class QMimeData;
class QWidget;

namespace tavrelo {

class AppState;
class HistoryStep;
struct KeyBinding;
class BoardView;
class Dialogs;
class ProgressWindow;

class BoardController : public QObject
{
    Q_OBJECT
public:
    // window: the owner of progress windows, disabled while one is open. None is owned.
    BoardController(AppState &state, BoardView &board, Dialogs &dialogs, QWidget &window);
    ~BoardController() override;

    // "Ordner laden": asks for a folder; once one is chosen and can be read, empties the board
    // and adds the folder's files. Cancelling leaves the board as it was; a folder that
    // cannot be read is told (TellUnreadable) and leaves it as it was too.
    void LoadFolder();
    // "Ordner hinzufügen": asks for a folder and adds each of its shots after the cursor.
    // False when the dialog was cancelled or the folder cannot be read (which is told).
    bool AddFolder();
    // "Datei(en) hinzufügen": asks for files and adds them after the cursor.
    void AddChosenFiles();
    // Adds paths as one block, in order: at the insertion index for viewportPoint, or after
    // the cursor without a point. A folder among them adds its files in its place, as
    // "Ordner hinzufügen" does (ExpandFolderShots), never an entry of its own. Files named one
    // by one form shots among themselves, and one that belongs to the shot of an entry on the
    // board joins that entry instead (one undo step with the addition). Progress window
    // "Ordner einfügen" when a folder was among them, else "Dateien einfügen"; lays the board
    // out. Drops and the command line come here. Folders among them that cannot be read are
    // told once the others are in.
    void AddFiles(std::vector<std::string> paths, std::optional<QPoint> viewportPoint);
    // One message naming each folder and why it gave no files; nothing when failures is
    // empty. (A path on the command line that does not exist is told on stderr.)
    void TellUnreadable(const std::vector<FolderFailure> &failures);
    // Files dropped on the board at a viewport point; ignored while the window is disabled.
    void DropFiles(std::vector<std::string> paths, QPoint viewportPoint);
    // "OK": the thumbnail size from the size field's text, "w x h" split at the first 'x'.
    // A text without two nonzero numbers and an unchanged size do nothing (Ignored). A side
    // outside 1..AppState::kMaxThumbSide is refused with a message saying the limits
    // (Refused). Every own thumbnail, on the board and in the history, is decoded again at
    // the new size aside (progress window "Miniaturen erstellen"); all are swapped in at the
    // end, so the board never shows two sizes. Cancel keeps the old size and thumbnails
    // (Cancelled). When the rebuild would need more than half the available memory, it is
    // refused with a message and nothing changes (Refused). The caller shows the size in
    // force again after Refused and Cancelled.
    enum class SizeOutcome { Applied, Ignored, Refused, Cancelled };
    SizeOutcome ApplyThumbSize(const std::string &text);
    // The bytes a rebuild of count thumbnails at size needs at its peak: the new ones
    // (within the store's budget, compact beyond it), the old ones kept until the swap, and
    // the pool's results decoded ahead.
    std::size_t RebuildBytes(std::size_t count, QSize size) const;
    // "Umbennen", and at start the batches a kill interrupted: see RenameSession, which runs
    // every rename, its undo and its recovery.
    void RenameAll();
    void RecoverUnfinishedRenames();
    // The background refinement of stand-ins (ThumbRefiner), restarted after every load,
    // size change and rename; StopRefining() ends it (the window closes).
    ThumbRefiner &Refiner() { return m_refiner; }
    void StopRefining() { m_refiner.Stop(); }
    // At start: tells the user when the decoder helper cannot be started (every file would
    // show the placeholder), naming the path looked for.
    void CheckDecoder(const std::string &program);

    // A drag from entry index (the press was already handled as a click): BeginDrag, the
    // drag itself, FinishDrag.
    void StartDrag(long index);
    // The drag data for a drag from entry index: text/uri-list of the selected files in
    // board order, plus BoardDragType carrying a new token, which this drag now owns.
    // nullptr when nothing is selected. Restores the earlier selection first when the
    // pressed entry is Reselected.
    std::unique_ptr<QMimeData> BeginDrag(long index);
    // After the drag call returned with result. A drop on this board moves the dragged
    // entries, with their thumbnails, into the gap that was pointed at; a drop accepted
    // elsewhere removes them; anything else changes nothing. Ends the drag's token.
    void FinishDrag(Qt::DropAction result);
    // The picture the drag begun for entry index carries: its thumbnail shrunk to at most
    // kDragPictureSide, with the number of travelling entries on a badge in its top-right
    // corner when more than one travel. Works whatever form the store holds the thumbnail in.
    QPixmap DragPicture(long index);
    static constexpr int kDragPictureSide = 64;
    // The token of the running drag; empty when none runs.
    QByteArray DragToken() const { return m_dragToken; }

    // Moves the highlighted entries into gap (an insertion index on the board as drawn,
    // before they leave it), in board order, with their thumbnails and states; one undo
    // step. The keyboard cursor follows its entry. The drop of a drag and the keyboard
    // moves both come here.
    void MoveSelectedTo(long gap);
    // Takes the highlighted entries off the board (not the files); one undo step.
    void RemoveSelected();
    // Ctrl+Z, and Ctrl+Shift+Z or Ctrl+Y. Undoing a rename asks first and gives the files
    // their old names by identity (a file changed since is left alone and reported); it
    // cannot be redone.
    void Undo();
    void Redo();
    // A key for the board (from the board or from the window outside the size field).
    // Accepts the event when the key map's board row for it applies, ignores it otherwise.
    void HandleKey(QKeyEvent *event);
    // Carries out a row of the key map (the board's, or the larger view's, which are the
    // board's commands for the photo it shows; the board's menu comes here too); false when it
    // does not apply now (no entry to step to, nothing highlighted to move, no keyboard cursor
    // to toggle or open).
    bool RunKey(const KeyBinding &binding);

    // "Sortieren": sorts the highlighted entries among the places they occupy, or the whole
    // board when none is highlighted, by the times read when the files were added (no file
    // access). Entries keep their thumbnails and states; the cursor keeps its index. One step
    // of the history; a sort that changes nothing records nothing.
    void Sort(SortKey key);
    // "Umkehren": the same entries in reverse order.
    void Reverse();

    // A full pass (cursor on the last entry), then the board follows the list.
    void LayoutEntries();
    // A progress window over the window, for a long operation.
    std::unique_ptr<ProgressWindow> OpenProgress(long maximum, const QString &title);

signals:
    // The Menu key or Shift+F10: the board's menu should open at the keyboard cursor.
    void MenuRequested();
    // Return on the board: entry index is to be shown in the larger view.
    void ViewRequested(long index);

private:
    // The files of the folder the user chooses; nullopt when cancelled or unreadable.
    std::optional<ShotPaths> ChosenFolderPaths();
    // Decodes paths on the pool in order and inserts them as one block at index; the joins
    // give their entries a new main file once it is decoded, and new companions alone once
    // every file is (a cancel leaves them out).
    void AddBatch(ShotPaths files, long index, const QString &title);
    // The pool's next result. While it is not ready, steps progress with done, so that the
    // window refreshes and takes events on time; Cancelled once the user has cancelled.
    ThumbnailResult AwaitThumbnail(ProgressWindow &progress, long done);
    void Reorder(const Reordering &step);
    SizeOutcome RebuildThumbs(QSize size);
    // Decodes jobs at size into a new store, in order, under a progress window; ids gets each
    // job's id there (the placeholder's when its file gave no picture) and missing why it
    // gave none (MissingCode). nullopt when cancelled.
    std::optional<ThumbStore> DecodeAside(std::vector<ThumbnailJob> jobs, QSize size,
                                          std::vector<ThumbId> &ids,
                                          std::vector<std::uint8_t> &missing);
    // With the board focused and no keyboard cursor, puts the cursor on the first entry in
    // view, so that the focus frame shows at once.
    void ShowFocus();
    // A drop on the board (from within the drop event): our own drag's is recorded, a file
    // list from anywhere else is added once the event has returned.
    void OnDataDropped(const QMimeData *data, QPoint viewportPoint);
    // Records a step of the board's history; releases what the history no longer reaches.
    void Record(std::unique_ptr<HistoryStep> step);

    AppState &m_state;
    BoardView &m_board;
    Dialogs &m_dialogs;
    QWidget &m_window;
    RenameSession m_rename;
    ThumbRefiner m_refiner;

    quint64 m_dragSerial = 0;
    QByteArray m_dragToken;
    long m_dragCount = 0; // entries travelling with the running drag
    std::optional<QPoint> m_ownDrop;
};

} // namespace tavrelo
