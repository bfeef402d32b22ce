#pragma once
// The one window: the board and the button row, placed at fixed coordinates without a
// layout manager, wired to the board's commands in BoardController. Narrower than the whole
// row (615), the size field, "OK" and "Sortieren" wrap to a second row below the buttons, so
// that every control stays in reach down to the minimum width. After a size change that was
// refused or cancelled the size field shows the size in force again.
//
// While a long operation runs inside a command the window is disabled; a close request then
// cancels the operation and closes the window once the operation has returned.
//
// While stand-ins are being refined (ThumbRefiner), a small label in the board's bottom-left
// corner counts them; closing the window stops the refining.

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tavrelo {

class AppState;
class BoardController;
class BoardView;
class Dialogs;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // dialogs: nullptr uses Qt's dialogs; a test passes its own (not owned).
    explicit MainWindow(AppState &state, Dialogs *dialogs = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    BoardView *Board() const { return m_board; }
    BoardController &Controller() const { return *m_controller; }

    // Places the controls for the current client size and lays the board out.
    void OnResize();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Board keys pressed outside the board, except in the size field, which keeps its own.
    void keyPressEvent(QKeyEvent *event) override;

private:
    AppState &m_state;
    std::unique_ptr<Dialogs> m_ownDialogs;
    Dialogs *m_dialogs;

    QPushButton *m_loadFolder;
    QPushButton *m_addFolder;
    QPushButton *m_addFiles;
    QPushButton *m_rename;
    QLineEdit *m_sizeField;
    QPushButton *m_applySize;
    QPushButton *m_sort; // opens its menu
    BoardView *m_board;
    QLabel *m_refining; // the refinement's progress, shown while it runs
    void PlaceRefining();
    BoardController *m_controller; // a child QObject
};

} // namespace tavrelo
