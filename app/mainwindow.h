#pragma once
// The one window: the board and the button row, placed at fixed coordinates without a
// layout manager, and the commands behind the buttons.
//
// Long operations run synchronously inside the button handler and report to a
// ProgressWindow; the window is disabled meanwhile and a close request is ignored. Adding
// decodes on the ThumbnailPool while this thread takes the results in order, so the GUI
// thread never decodes a picture.

#include <QPoint>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QMimeData;
class QPushButton;

namespace tavrelo {

class AppState;
class BoardView;
class Dialogs;
class ProgressWindow;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // dialogs: nullptr uses Qt's dialogs; a test passes its own (not owned).
    explicit MainWindow(AppState &state, Dialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    AppState &State() { return m_state; }
    BoardView *Board() const { return m_board; }
    Dialogs &Dialog() { return *m_dialogs; }

    // "Ordner laden": empties the board, then AddFolder.
    void LoadFolder();
    // "Ordner hinzufügen": asks for a folder and adds each of its files after the cursor.
    // False when the dialog was cancelled or the folder cannot be read.
    bool AddFolder();
    // "Datei(en) hinzufügen": asks for files and adds them after the cursor.
    void AddChosenFiles();
    // Adds paths as one block, in order: at the insertion index for viewportPoint, or after
    // the cursor without a point. Progress window "Dateien einfügen"; lays the board out.
    void AddFiles(std::vector<std::string> paths, std::optional<QPoint> viewportPoint);
    // Files dropped on the board at a viewport point.
    void DropFiles(std::vector<std::string> paths, QPoint viewportPoint);
    // "OK": the thumbnail size from the size field.
    void ApplyThumbSize();
    // "Umbennen": asks for the pattern and renames every listed file in board order. Each
    // renamed entry takes its new path and caption; thumbnail, place and state stay.
    void RenameAll();

    // A drag from entry index (the press was already handled as a click): drags every
    // selected entry's file, then applies the outcome with FinishDrag.
    void StartDrag(long index);
    // The drag data for a drag from entry index: text/uri-list of the selected files, in
    // board order, plus the board's own type carrying token. nullptr when nothing is
    // selected. Restores the earlier selection first when the pressed entry is in state 17.
    std::unique_ptr<QMimeData> DragData(long index, const QByteArray &token);
    // After the drag call returned with result. A drop on this board (ownDrop) moves the
    // dragged entries, with their thumbnails, into the gap that was pointed at; a drop
    // accepted elsewhere removes them; anything else changes nothing.
    void FinishDrag(Qt::DropAction result, std::optional<QPoint> ownDrop);

    // A full pass (cursor on the last entry), then the board follows the list.
    void LayoutEntries();
    // Places the controls for the current client size and lays the board out.
    void OnResize();

    // A progress window over this window, for operations such as the rename.
    std::unique_ptr<ProgressWindow> OpenProgress(long maximum, const QString &title);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Decodes paths on the pool in order and inserts them as one block at index.
    void AddBatch(std::vector<std::string> paths, long index, const QString &title);
    // Files dropped from the board's drop event; added once the event has returned.
    void OnFilesDropped(const std::vector<std::string> &paths, QPoint viewportPoint);

    AppState &m_state;
    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;

    QPushButton *m_loadFolder;
    QPushButton *m_addFolder;
    QPushButton *m_addFiles;
    QPushButton *m_rename;
    QLineEdit *m_sizeField;
    QPushButton *m_applySize;
    BoardView *m_board;
};

} // namespace tavrelo
