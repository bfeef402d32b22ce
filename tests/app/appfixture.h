#pragma once
// Shared pieces of the widget tests: answers for the modal dialogs, picture files on disk
// and a ready main window.

#include "../slowpicture.h"
#include "app/appstate.h"
#include "app/boardcontroller.h"
#include "app/boardview.h"
#include "app/dialogs.h"
#include "app/mainwindow.h"
#include "base/paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo::test {

// Answers the dialogs from queues; an empty queue answers "cancelled".
class ScriptedDialogs : public Dialogs
{
public:
    std::deque<std::vector<std::string>> files;
    std::deque<std::string> folders;
    int fileDialogs = 0;
    int folderDialogs = 0;

    std::vector<std::string> ChooseFiles() override
    {
        ++fileDialogs;
        if (files.empty())
            return {};
        auto answer = files.front();
        files.pop_front();
        return answer;
    }
    std::string ChooseFolder() override
    {
        ++folderDialogs;
        if (folders.empty())
            return {};
        auto answer = folders.front();
        folders.pop_front();
        return answer;
    }
    std::string AskRenamePattern(RenameBoard &) override
    {
        ++renameQuestions;
        if (patterns.empty())
            return {};
        auto answer = patterns.front();
        patterns.pop_front();
        return answer;
    }
    // Records the question; answers from continues, "No" when it is empty.
    bool AskContinueAfterError(const QString &text) override
    {
        errors.push_back(text);
        if (continues.empty())
            return false;
        const bool answer = continues.front();
        continues.pop_front();
        return answer;
    }

    Recovery AskRecovery(const QString &text) override
    {
        recoveryQuestions.push_back(text);
        if (recoveries.empty())
            return Recovery::Later;
        const Recovery answer = recoveries.front();
        recoveries.pop_front();
        return answer;
    }
    void ShowRenameSummary(const QString &text) override { summaries.push_back(text); }
    // Answers from undoRenames, "No" when it is empty.
    bool AskUndoRename() override
    {
        ++undoRenameQuestions;
        if (undoRenames.empty())
            return false;
        const bool answer = undoRenames.front();
        undoRenames.pop_front();
        return answer;
    }

    std::deque<std::string> patterns;
    int renameQuestions = 0;
    std::deque<bool> continues;
    QStringList errors;
    std::deque<Recovery> recoveries;
    QStringList recoveryQuestions;
    QStringList summaries;
    std::deque<bool> undoRenames;
    int undoRenameQuestions = 0;

    void ShowRefusal(const QString &text) override { refusals.push_back(text); }
    QStringList refusals;
};

inline std::string Bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// A solid picture of colour in the given format ("PNG", "JPG", "BMP").
inline QString WritePicture(const QString &path, QColor colour, const char *format = "PNG",
                            QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(path, format))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QString WriteText(const QString &path, const QByteArray &text = "not a picture")
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A picture slow to decode (see slowpicture.h).
inline QString WriteSlowPicture(const QString &path)
{
    return WriteText(path, slowpicture::Bytes());
}

// Files A.png, B.png, ... in dir, in that order; hues 60 degrees apart (F is 300).
inline std::vector<std::string> MakeLetters(const QTemporaryDir &dir, int count)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const QString name = QString(QChar('A' + i)) + ".png";
        const QColor colour = QColor::fromHsv((i * 60) % 360, 255, 200);
        paths.push_back(Bytes(WritePicture(dir.filePath(name), colour)));
    }
    return paths;
}

// The board as the first letters of its file names, "ABC".
template <typename List> QString Letters(const List &list)
{
    QString s;
    for (const auto &entry : list)
        s += QString::fromStdString(FilePart(entry.path)).left(1);
    return s;
}

// Colours are compared with a tolerance, for JPEG and smooth scaling.
inline bool Near(QRgb a, QColor b, int tolerance = 24)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
           && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

struct App
{
    // thumbBudget: bytes of thumbnail pixels kept decoded; cache: the desktop's thumbnail
    // cache (by default none).
    explicit App(std::size_t thumbBudget = ThumbStore::DefaultBudget(),
                 ThumbnailCache cache = ThumbnailCache({}))
        : state(QApplication::palette().color(QPalette::Window).rgb(), thumbBudget,
                std::move(cache))
        , window(state, &dialogs)
    {}

    void Show()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    BoardView *Board() const { return window.Board(); }
    BoardController &Controller() const { return window.Controller(); }
    QWidget *Viewport() const { return window.Board()->viewport(); }

    // Adds paths through the real adding path (progress window, decode pool).
    void Add(const std::vector<std::string> &paths)
    {
        dialogs.files.push_back(paths);
        Controller().AddChosenFiles();
    }

    // The colour of the viewport at a point, as painted now.
    QRgb PixelAt(QPoint viewportPoint) const
    {
        return Viewport()->grab().toImage().pixel(viewportPoint);
    }

    ScriptedDialogs dialogs;
    AppState state;
    MainWindow window;
};

} // namespace tavrelo::test
