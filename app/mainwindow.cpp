#include "mainwindow.h"

#include "appstate.h"
#include "board/paths.h"
#include "board/selection.h"
#include "boardview.h"
#include "dialogs.h"
#include "fs/folderlisting.h"
#include "imaging/thumbnail.h"
#include "fs/urilist.h"
#include "progresswindow.h"
#include "rename/plan.h"
#include "rename/runner.h"
#include "renamedialog.h"
#include "renametexts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>

namespace tavrelo {

namespace {
constexpr int kRowHeight = 20;

QPushButton *MakeButton(const char *name, const QString &text, QRect geometry, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // The row's widths are fixed; a label that does not fit gets a smaller font rather
    // than being cut off.
    QFont font = button->font();
    while (font.pointSizeF() > 6
           && QFontMetrics(font).horizontalAdvance(text) > geometry.width() - 8)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    button->setFont(font);
    return button;
}

QIcon MakeWindowIcon()
{
    const QByteArray bytes = AppState::WindowIcon();
    const QImage image =
        DecodeThumbnail(reinterpret_cast<const unsigned char *>(bytes.constData()),
                        static_cast<std::size_t>(bytes.size()), QSize(32, 32), qRgb(0, 0, 0));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}
} // namespace

MainWindow::MainWindow(AppState &state, Dialogs *dialogs, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_ownDialogs(dialogs ? nullptr : std::make_unique<QtDialogs>(this))
    , m_dialogs(dialogs ? dialogs : m_ownDialogs.get())
{
    setWindowTitle(QStringLiteral("Tavrelo"));
    setWindowIcon(MakeWindowIcon());

    // Client coordinates at 530 x 300; OnResize moves the row with the window's height.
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
    m_sizeField->setAcceptDrops(false); // only the board takes drops
    m_applySize =
        MakeButton("applySize", QStringLiteral("OK"), QRect(495, 275, 30, kRowHeight), this);
    m_applySize->setToolTip(QStringLiteral("Größe ändern"));
    m_board = new BoardView(state, this);
    m_board->setObjectName(QStringLiteral("board"));
    m_board->setGeometry(5, 5, 520, 265);
    m_board->SetInnerWidth(100);

    connect(m_loadFolder, &QPushButton::clicked, this, &MainWindow::LoadFolder);
    connect(m_addFolder, &QPushButton::clicked, this, [this] { AddFolder(); });
    connect(m_addFiles, &QPushButton::clicked, this, &MainWindow::AddChosenFiles);
    connect(m_rename, &QPushButton::clicked, this, &MainWindow::RenameAll);
    connect(m_applySize, &QPushButton::clicked, this, &MainWindow::ApplyThumbSize);
    // Typing in the size field matches no entry: the cursor goes to the last entry.
    connect(m_sizeField, &QLineEdit::textEdited, this, [this] { m_state.list.EndPass(); });
    connect(m_board, &BoardView::FilesDropped, this, &MainWindow::OnFilesDropped);
    connect(m_board, &BoardView::DragStartRequested, this, &MainWindow::StartDrag);

    setMinimumSize(435, 100);
    resize(530, 300);
    move(5, 5);
}

MainWindow::~MainWindow() = default;

void MainWindow::OnResize()
{
    const int w = width();
    const int h = height();
    const int y = h - 25;
    for (QWidget *control :
         {static_cast<QWidget *>(m_loadFolder), static_cast<QWidget *>(m_addFolder),
          static_cast<QWidget *>(m_addFiles), static_cast<QWidget *>(m_rename),
          static_cast<QWidget *>(m_sizeField), static_cast<QWidget *>(m_applySize)})
        control->move(control->x(), y);
    m_board->setGeometry(5, 5, w - 10, h - 35);
    m_board->SetInnerWidth(w - 30);
    LayoutEntries();
}

void MainWindow::LayoutEntries()
{
    m_state.list.EndPass();
    m_board->UpdateLayout();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    OnResize();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Disabled means a long operation runs inside a handler: it must finish first.
    if (!isEnabled())
        event->ignore();
    else
        event->accept();
}

std::unique_ptr<ProgressWindow> MainWindow::OpenProgress(long maximum, const QString &title)
{
    return std::make_unique<ProgressWindow>(this, m_state.progress, maximum, title);
}

void MainWindow::LoadFolder()
{
    m_state.thumbs.Release(m_state.list.RemoveEntries(true));
    m_board->UpdateLayout();
    AddFolder();
}

bool MainWindow::AddFolder()
{
    std::string folder = m_dialogs->ChooseFolder();
    if (folder.empty())
        return false;
    if (folder.back() != '/')
        folder += '/';
    std::optional<std::vector<std::string>> names = ListFolderFiles(folder);
    if (!names)
        return false;
    std::vector<std::string> paths;
    paths.reserve(names->size());
    for (const std::string &name : *names)
        paths.push_back(folder + name);
    AddBatch(std::move(paths), m_state.list.CursorIndex() + 1, QStringLiteral("Ordner einfügen"));
    return true;
}

void MainWindow::AddChosenFiles()
{
    std::vector<std::string> paths = m_dialogs->ChooseFiles();
    if (!paths.empty())
        AddFiles(std::move(paths), std::nullopt);
}

void MainWindow::AddFiles(std::vector<std::string> paths, std::optional<QPoint> viewportPoint)
{
    if (paths.empty())
        return;
    const long index =
        viewportPoint ? m_board->IndexAt(*viewportPoint) : m_state.list.CursorIndex() + 1;
    AddBatch(std::move(paths), index, QStringLiteral("Dateien einfügen"));
}

void MainWindow::DropFiles(std::vector<std::string> paths, QPoint viewportPoint)
{
    if (!isEnabled())
        return;
    AddFiles(std::move(paths), viewportPoint);
}

void MainWindow::OnFilesDropped(const std::vector<std::string> &paths, QPoint viewportPoint)
{
    // The source program waits for the drop to finish; add once the event has returned.
    QTimer::singleShot(0, this, [this, paths, viewportPoint] { DropFiles(paths, viewportPoint); });
}

void MainWindow::AddBatch(std::vector<std::string> paths, long index, const QString &title)
{
    const long count = static_cast<long>(paths.size());
    std::vector<ThumbnailJob> jobs;
    jobs.reserve(paths.size());
    for (const std::string &path : paths)
        jobs.push_back({path, HasImageExtension(path)});
    m_state.pool.Start(std::move(jobs), m_state.thumbSize, m_state.background);

    // The list is changed once at the end, as one block: O(n + k) however large the board,
    // and a resize during the operation cannot move the insertion point.
    std::vector<Entry> block;
    block.reserve(paths.size());
    {
        ProgressWindow progress(this, m_state.progress, count, title);
        // A cancel already at the opening refresh still adds the first item, as the loop
        // only learns of it from a step.
        for (long i = 0; i < count; ++i) {
            const QImage image = m_state.pool.Take();
            block.push_back(
                Entry{std::move(paths[static_cast<std::size_t>(i)]), m_state.Adopt(image), 0});
            if (!progress.Step(i + 1))
                break;
        }
        m_state.pool.Cancel();
        progress.Close();
    }
    m_state.list.InsertBlock(index, std::move(block));
    LayoutEntries();
}

void MainWindow::ApplyThumbSize()
{
    // "w x h", split at the first lower-case 'x'; a third part is ignored.
    const std::string text = m_sizeField->text().toStdString();
    const std::size_t split = text.find('x');
    const std::string first = text.substr(0, split);
    std::string second;
    if (split != std::string::npos) {
        second = text.substr(split + 1);
        second = second.substr(0, second.find('x'));
    }
    const std::int64_t w = ParseInteger(first);
    const std::int64_t h = ParseInteger(second);
    if (w <= 0 || h <= 0 || w > AppState::kMaxThumbSide || h > AppState::kMaxThumbSide)
        return;
    const QSize size(static_cast<int>(w), static_cast<int>(h));
    if (size == m_state.thumbSize)
        return;

    m_state.thumbSize = size;
    m_state.RebuildPlaceholder();
    // Every real thumbnail again from its file, in list order; the placeholder entries stay.
    std::vector<ThumbnailJob> jobs;
    for (const Entry &entry : m_state.list) {
        if (entry.image != kPlaceholderThumb)
            jobs.push_back({entry.path, true});
    }
    m_state.pool.Start(std::move(jobs), size, m_state.background);
    for (Entry &entry : m_state.list) {
        if (entry.image == kPlaceholderThumb)
            continue;
        const QImage image = m_state.pool.Take();
        if (image.isNull()) {
            m_state.thumbs.Release(entry.image);
            entry.image = kPlaceholderThumb;
        } else {
            m_state.thumbs.Replace(entry.image, QPixmap::fromImage(image));
        }
    }
    LayoutEntries();
}

void MainWindow::RenameAll()
{
    EntryList &list = m_state.list;
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(list.Size()));
    for (const Entry &entry : list)
        paths.push_back(entry.path);
    const std::string pattern = m_dialogs->AskRenamePattern(paths);
    if (pattern.empty())
        return;
    const RenamePlan plan = PlanRename(paths, pattern);

    long stoppedAt = -1;
    RenameCallbacks callbacks;
    std::unique_ptr<ProgressWindow> progress =
        OpenProgress(list.Size(), QStringLiteral("Dateien umbenennen"));
    callbacks.progress = [&](long boardIndex, long handled) {
        if (progress->Step(handled - 1))
            return true;
        stoppedAt = boardIndex;
        return false;
    };
    callbacks.askContinue = [&](const RenameFailure &failure) {
        if (m_dialogs->AskContinueAfterError(RenameErrorQuestion(failure)))
            return true;
        stoppedAt = failure.boardIndex;
        return false;
    };
    callbacks.renamed = [&](long boardIndex, const std::string &newPath) {
        list[boardIndex].path = newPath;
        m_board->viewport()->update();
    };
    RunPlan(plan, callbacks);
    progress->Close();

    if (stoppedAt >= 0)
        list.SetCursor(stoppedAt);
    else
        list.EndPass();
    m_board->viewport()->update();
}

std::unique_ptr<QMimeData> MainWindow::DragData(long index, const QByteArray &token)
{
    EntryList &list = m_state.list;
    if (index < 0 || index >= list.Size())
        return nullptr;
    if (list[index].state == SelectionState::kReselected)
        RestoreDragSelection(list);
    const std::vector<std::string> paths = CollectSelectedPaths(list);
    if (paths.empty())
        return nullptr;
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(EncodeUriList(paths)));
    data->setData(BoardView::kBoardMime, token);
    return data;
}

void MainWindow::StartDrag(long index)
{
    static quint64 serial = 0;
    const QByteArray token =
        QByteArray::number(QCoreApplication::applicationPid()) + ':' + QByteArray::number(++serial);
    std::unique_ptr<QMimeData> data = DragData(index, token);
    if (!data)
        return;
    auto *drag = new QDrag(m_board);
    drag->setMimeData(data.release());
    m_board->BeginOwnDrag(token);
    const Qt::DropAction result = drag->exec(Qt::CopyAction);
    FinishDrag(result, m_board->EndOwnDrag());
}

void MainWindow::FinishDrag(Qt::DropAction result, std::optional<QPoint> ownDrop)
{
    if (result != Qt::CopyAction)
        return; // Escape, no target, or a target that refused
    EntryList &list = m_state.list;
    if (!ownDrop) {
        // Another program took the files.
        m_state.thumbs.Release(list.RemoveEntries(false));
        LayoutEntries();
        return;
    }
    // The gap is found on the board as drawn; the dragged entries in front of it leave it,
    // so the block goes that many places further forward.
    const long gap = m_board->IndexAt(*ownDrop);
    long draggedBefore = 0;
    for (long i = 0; i < gap; ++i)
        draggedBefore += list[i].state != 0;
    std::vector<Entry> moved = list.RemoveEntries(false);
    for (Entry &entry : moved)
        entry.state = SelectionState::kNone;
    list.InsertBlock(gap - draggedBefore, std::move(moved));
    LayoutEntries();
}

} // namespace tavrelo
