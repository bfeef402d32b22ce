/*
 * Builds the buttons, the size field, the board and their helpers once, in the constructor, and
 * connects their signals to BoardController, which carries out the commands. A shortcut goes
 * through the button or menu action it belongs to, so key and mouse end in the same controller
 * call. After that the window reacts to events: a resize moves the controls, gives the board the
 * space left over and has the controller lay out the entries again. Whether a close request is
 * granted depends on the window being enabled, since a running operation disables it.
 */
#include "mainwindow.h"

#include "appstate.h"
#include "boardaccessible.h"
#include "boardcontroller.h"
#include "boardmenu.h"
#include "boardview.h"
#include "dialogs.h"
#include "elidingbutton.h"
#include "keymap.h"
#include "largerview.h"
#include "progresswindow.h"
#include "thumbnails/thumbnail.h"

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

namespace tavrelo {

namespace {
constexpr int kRowHeight = 20;
// Where the size field starts in the row, and the client width the whole row needs.
constexpr int kTailX = 435;
// The last control, "Sortieren", starts at 530 and is 80 wide; with the 5 pixel margin that makes
// 615.
constexpr int kFullRowWidth = 615;

// The parent owns the button. The accessible name carries the full text, so a screen reader reads
// it even where the label is cut off.
QPushButton *MakeButton(const char *name, const QString &text, QRect geometry, QWidget *parent)
{
    // The row's widths are fixed; a label that does not fit is cut off with "…", in the
    // same font as the others.
    auto *button = new ElidingButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAccessibleName(text);
    return button;
}

// The button's key from the key map, anywhere in window; the tooltip names it.
void AddButtonKey(QPushButton *button, const QString &toolTip, KeyCommand command, QWidget *window)
{
    // Without a row in the key map the button gets neither a shortcut nor a tooltip from here.
    const KeyBinding *binding = KeyFor(KeyContext::Window, command);
    if (!binding)
        return;
    auto *action = new QAction(button);
    action->setShortcut(QKeySequence(QKeyCombination(binding->modifiers, binding->key)));
    action->setShortcutContext(Qt::WindowShortcut);
    // The key clicks the button instead of calling the controller, so it runs whatever is
    // connected to clicked, and a disabled button ignores its key too.
    QObject::connect(action, &QAction::triggered, button, &QPushButton::click);
    window->addAction(action);
    button->setToolTip(WithKeyText(toolTip, binding));
}

// A sort command, reachable by its key in the key map anywhere in window.
QAction *AddSortAction(QMenu *menu, QWidget *window, const char *name, const QString &text,
                       KeyCommand command)
{
    QAction *action = menu->addAction(text);
    action->setObjectName(QLatin1String(name));
    if (const KeyBinding *binding = KeyFor(KeyContext::Window, command))
        action->setShortcut(QKeySequence(QKeyCombination(binding->modifiers, binding->key)));
    action->setShortcutContext(Qt::WindowShortcut);
    // The window holds the action as well as the menu, so the shortcut belongs to the window and
    // does not depend on the menu being open.
    window->addAction(action);
    return action;
}

// Picture data that cannot be decoded gives an empty icon, and the window opens all the same.
QIcon MakeWindowIcon()
{
    const QByteArray bytes = AppState::WindowIcon();
    const QImage image =
        DecodeThumbnail(reinterpret_cast<const unsigned char *>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()), QSize(32, 32), qRgb(0, 0, 0));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
} // namespace

// The order of creation matters: the controller takes the board and the dialogs by reference, and
// the larger view takes the controller. In the initialiser list m_dialogs reads m_ownDialogs,
// which must therefore stay declared before it in the class.
MainWindow::MainWindow(AppState &state, Dialogs *dialogs, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_ownDialogs(dialogs ? nullptr : std::make_unique<QtDialogs>(this))
    , m_dialogs(dialogs ? dialogs : m_ownDialogs.get())
{
    setWindowTitle(QStringLiteral("Tavrelo"));
    setWindowIcon(MakeWindowIcon());
    InstallAccessibility();

    // Client coordinates at 615 x 300; OnResize moves the row with the window's height.
    m_loadFolder = MakeButton("loadFolder", QStringLiteral("Ordner laden"),
                              QRect(5, 275, 90, kRowHeight), this);
    m_addFolder = MakeButton("addFolder", QStringLiteral("Ordner hinzufügen"),
                             QRect(100, 275, 120, kRowHeight), this);
    m_addFiles = MakeButton("addFiles", QStringLiteral("Datei(en) hinzufügen"),
                            QRect(225, 275, 120, kRowHeight), this);
    m_rename =
        MakeButton("rename", QStringLiteral("Umbennen"), QRect(350, 275, 80, kRowHeight), this);
    m_sizeField = new QLineEdit(QStringLiteral("100x75"), this);
    m_sizeField->setObjectName(QStringLiteral("sizeField"));
    m_sizeField->setGeometry(435, 275, 60, kRowHeight);
    m_sizeField->setToolTip(QStringLiteral("Größe der Vorschaubilder"));
    m_sizeField->setAccessibleName(QStringLiteral("Größe der Vorschaubilder"));
    m_sizeField->setAcceptDrops(false); // only the board takes drops
    m_applySize =
        MakeButton("applySize", QStringLiteral("OK"), QRect(495, 275, 30, kRowHeight), this);
    m_applySize->setToolTip(QStringLiteral("Größe ändern"));
    m_sort = MakeButton("sort", QStringLiteral("Sortieren"), QRect(530, 275, 80, kRowHeight), this);
    m_board = new BoardView(state, this);
    m_board->setObjectName(QStringLiteral("board"));
    m_board->setGeometry(5, 5, 520, 265);
    m_board->SetInnerWidth(100);

    m_controller = new BoardController(state, *m_board, *m_dialogs, *this);
    m_refining = new QLabel(this);
    m_refining->setObjectName(QStringLiteral("refining"));
    m_refining->setAutoFillBackground(true);
    m_refining->setMargin(2);
    m_refining->hide();
    connect(&m_controller->Refiner(), &ThumbRefiner::Progress, this, [this](long done, long total) {
        // Progress doubles as the end signal: 3 of 10 shows the label, 10 of 10 or a total of 0
        // hides it.
        if (total == 0 || done >= total) {
            m_refining->hide();
            return;
        }
        m_refining->setText(
            QStringLiteral("Vorschaubilder werden verfeinert: %1 von %2").arg(done).arg(total));
        // Placed after the text is set, because the label's size hint follows from its text.
        PlaceRefining();
        m_refining->show();
        m_refining->raise();
    });
    new LargerView(state, *m_controller, *m_board, *this); // a hidden child until opened

    BoardController *controller = m_controller;
    connect(m_loadFolder, &QPushButton::clicked, controller, &BoardController::LoadFolder);
    connect(m_addFolder, &QPushButton::clicked, controller,
            [controller] { controller->AddFolder(); });
    connect(m_addFiles, &QPushButton::clicked, controller, &BoardController::AddChosenFiles);
    connect(m_rename, &QPushButton::clicked, controller, &BoardController::RenameAll);
    const auto applySize = [this] {
        using Outcome = BoardController::SizeOutcome;
        const Outcome outcome = m_controller->ApplyThumbSize(m_sizeField->text().toStdString());
        // Any other outcome leaves the typed text standing.
        if (outcome == Outcome::Refused || outcome == Outcome::Cancelled)
            m_sizeField->setText(QStringLiteral("%1x%2")
                                     .arg(m_state.thumbSize.width())
                                     .arg(m_state.thumbSize.height()));
    };
    connect(m_applySize, &QPushButton::clicked, controller, applySize);
    // Return in the size field applies it, as "OK" does.
    connect(m_sizeField, &QLineEdit::returnPressed, controller, applySize);
    auto *sortMenu = new QMenu(m_sort);
    // The reference captures are used only while the constructor runs. The apply lambdas stay
    // connected after it returns, so they hold the controller pointer by value.
    const auto sortBy = [&](const char *name, const QString &text, KeyCommand command, auto apply) {
        QAction *action = AddSortAction(sortMenu, this, name, text, command);
        connect(action, &QAction::triggered, controller, apply);
    };
    sortBy("sortByName", QStringLiteral("Nach Name"), KeyCommand::SortByName,
           [controller] { controller->Sort(SortKey::Name); });
    sortBy("sortByCaptureTime", QStringLiteral("Nach Aufnahmezeit"), KeyCommand::SortByCaptureTime,
           [controller] { controller->Sort(SortKey::CaptureTime); });
    sortBy("sortByModifiedTime", QStringLiteral("Nach Änderungszeit"),
           KeyCommand::SortByModifiedTime,
           [controller] { controller->Sort(SortKey::ModifiedTime); });
    sortBy("sortReverse", QStringLiteral("Umkehren"), KeyCommand::Reverse,
           [controller] { controller->Reverse(); });
    m_sort->setMenu(sortMenu);
    // actions() returns the list as it stands now, so the four sort actions must be in the menu
    // before this line. The board's menu is handed the same action objects, not copies.
    auto *boardMenu = new BoardMenu(*controller, *m_board, sortMenu->actions(), this);
    connect(controller, &BoardController::MenuRequested, boardMenu, &BoardMenu::Open);
    AddButtonKey(m_loadFolder, QStringLiteral("Ordner laden"), KeyCommand::LoadFolder, this);
    AddButtonKey(m_addFolder, QStringLiteral("Ordner hinzufügen"), KeyCommand::AddFolder, this);
    AddButtonKey(m_addFiles, QStringLiteral("Datei(en) hinzufügen"), KeyCommand::AddFiles, this);
    AddButtonKey(m_rename, QStringLiteral("Dateien umbenennen"), KeyCommand::Rename, this);
    // Typing in the size field matches no entry: the cursor goes to the last entry.
    connect(m_sizeField, &QLineEdit::textEdited, this, [this] { m_state.list.EndPass(); });

    // The four left buttons end at 350 + 80 = 430; with the margin, 435 is the narrowest width
    // that shows them whole.
    setMinimumSize(435, 100);
    resize(615, 300);
    move(5, 5);
}

// Defined here because destroying the unique_ptr needs the complete Dialogs type, which the header
// only declares.
MainWindow::~MainWindow() = default;

// Uses the board, the controller and the refining label, so all of them must exist before it runs.
void MainWindow::OnResize()
{
    const int w = width();
    const int h = height();
    const int y = h - 25;
    // The size field, its "OK" and "Sortieren" follow in the row where they fit, else they
    // wrap to a row of their own below it, from the left.
    const bool wrap = w < kFullRowWidth;
    // At 500 x 300 the shift is 5 - 435 = -430: the size field lands at 5, "OK" at 65 and
    // "Sortieren" at 100, all at y 275, while the four buttons go up to 250. At 615 or wider the
    // shift is 0 and both parts share one y.
    const int tailShift = wrap ? 5 - kTailX : 0;
    const int headY = wrap ? y - kRowHeight - 5 : y;
    for (QWidget *control :
         {static_cast<QWidget *>(m_loadFolder), static_cast<QWidget *>(m_addFolder),
          static_cast<QWidget *>(m_addFiles), static_cast<QWidget *>(m_rename)})
        control->move(control->x(), headY);
    m_sizeField->move(kTailX + tailShift, y);
    m_applySize->move(kTailX + 60 + tailShift, y);
    m_sort->move(kTailX + 95 + tailShift, y);
    const int boardBottom = headY - 5;
    // The board ends 5 above the upper row: at height 300 it is 265 high with one row and 240 with
    // two. The clamp keeps a very low window from giving a negative height.
    m_board->setGeometry(5, 5, w - 10, std::max(0, boardBottom - 5));
    m_board->SetInnerWidth(w - 30);
    m_controller->LayoutEntries();
    PlaceRefining();
}

void MainWindow::PlaceRefining()
{
    const QSize size = m_refining->sizeHint();
    const QRect board = m_board->geometry();
    const int frame = m_board->frameWidth();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. With a bottom of 269, a
    // frame of 1 and a label 20 high, the top is 249 and the label covers rows 249 to 268, leaving
    // the frame visible.
    m_refining->setGeometry(board.left() + frame, board.bottom() - frame - size.height() + 1,
                            std::min(size.width(), board.width()), size.height());
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    OnResize();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isEnabled()) {
        m_controller->StopRefining();
        event->accept();
        return;
    }
    // Disabled means a long operation runs inside a handler, which must return first: cancel
    // it, and ask again from the event loop once its window has closed.
    event->ignore();
    if (ProgressWindow *running = m_state.progress.open) {
        // Queued, so that close() runs from the event loop and not inside the window's Finished
        // signal. Unique, so that repeated close requests during one operation add a single
        // connection; Qt supports that for member functions such as QWidget::close, not for
        // lambdas.
        connect(running, &ProgressWindow::Finished, this, &QWidget::close,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        // Only sets a flag; the operation learns of it when its next Step returns false.
        running->Cancel();
    }
}

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    if (!m_sizeField->hasFocus()) {
        // Qt delivers a key event already accepted, so HandleKey has to ignore() a key it does not
        // use, or the base class never sees it.
        m_controller->HandleKey(event);
        if (event->isAccepted())
            return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tavrelo
