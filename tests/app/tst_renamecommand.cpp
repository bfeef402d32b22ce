// "Umbennen" on the offscreen platform with real files: board order decides the names, the
// board follows every rename, and a failure asks and can stop the pass.
#include "appfixture.h"

#include "base/paths.h"
#include "fs/journal.h"
#include "rename/plan.h"
#include "rename/runner.h"

#include "../testfiles.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

std::string Write(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    return Bytes(WriteText(dir.filePath(name), content));
}

// name -> content of every file in dir.
QMap<QString, QByteArray> Contents(const QTemporaryDir &dir)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files[name] = file.readAll();
    }
    return files;
}

} // namespace

class TestRenameCommand : public QObject
{
    Q_OBJECT
private slots:
    void renamesInBoardOrderAndBoardFollows();
    void cancelledDialogChangesNothing();
    void cacheEntriesFollowTheFiles();
    void failureAsksAndNoStops();
    void failureAnsweredYesGoesOn();
    void fileReplacedSinceAddingStays();
    void interruptedBatchIsAskedAtStart();
    void damagedJournalIsKeptAndToldAtStart();
    void undoAsksThenRestoresOldNames();
};

void TestRenameCommand::renamesInBoardOrderAndBoardFollows()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add({Write(dir, "b.JPG", "b"), Write(dir, "a.png", "a"), Write(dir, "c.txt", "c")});
    app.state.list[1].state = SelectionState::Selected;
    const ThumbId thumb = app.state.list[1].image;

    app.dialogs.patterns.push_back("image_$$$.%END%");
    app.Controller().RenameAll();
    QCOMPARE(Contents(dir),
             (QMap<QString, QByteArray>{
                 {"image_000.JPG", "b"}, {"image_001.png", "a"}, {"image_002.txt", "c"}}));
    QCOMPARE(QString::fromStdString(FilePart(app.state.list[0].path)), QString("image_000.JPG"));
    QCOMPARE(QString::fromStdString(FilePart(app.state.list[2].path)), QString("image_002.txt"));
    // Thumbnail, place and state stay with the entry.
    QCOMPARE(app.state.list[1].image, thumb);
    QCOMPARE(app.state.list[1].state, SelectionState::Selected);
    QCOMPARE(app.state.list.CursorIndex(), 2L);
    QVERIFY(app.dialogs.errors.isEmpty());

    // A second rename in the same run works on the new names; a swap-like reorder too.
    std::swap(app.state.list[0], app.state.list[2]);
    app.dialogs.patterns.push_back("image_$$$.%END%");
    app.Controller().RenameAll();
    QCOMPARE(Contents(dir),
             (QMap<QString, QByteArray>{
                 {"image_000.txt", "c"}, {"image_001.png", "a"}, {"image_002.JPG", "b"}}));
    QVERIFY(app.dialogs.errors.isEmpty());
}

void TestRenameCommand::cacheEntriesFollowTheFiles()
{
    QTemporaryDir dir;
    App app;
    app.state.cache = ThumbnailCache(Bytes(dir.filePath(QStringLiteral("cache"))));
    const std::string photo = Write(dir, "a.png", "a");
    app.Add({photo});
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(app.state.cache.Store(photo, 1, 1, picture, QSize(100, 75)));
    app.dialogs.patterns.push_back("image_$$$.%END%");
    app.Controller().RenameAll();
    const std::string renamed = Bytes(dir.filePath(QStringLiteral("image_000.png")));
    QVERIFY(QFile::exists(QFile::decodeName(QByteArray::fromStdString(renamed))));
    const auto entry = [&](const std::string &path) {
        return QFile::decodeName(QByteArray::fromStdString(app.state.cache.EntryPath(path, 0)));
    };
    app.state.WaitForCacheMoves();
    QVERIFY(QFile::exists(entry(renamed)));
    QVERIFY(!QFile::exists(entry(photo)));
}

void TestRenameCommand::cancelledDialogChangesNothing()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add({Write(dir, "x.png", "x"), Write(dir, "y.png", "y")});
    app.state.list.SetCursor(0);
    app.Controller().RenameAll(); // no answer queued: the dialog was left with Escape
    QCOMPARE(Contents(dir), (QMap<QString, QByteArray>{{"x.png", "x"}, {"y.png", "y"}}));
    QCOMPARE(app.state.list.CursorIndex(), 0L);
    QVERIFY(app.window.isEnabled());
}

// Every file would get the same name: the first rename succeeds, the second asks; "No" stops
// with the cursor on that entry, and the third file keeps its name.
void TestRenameCommand::failureAsksAndNoStops()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add({Write(dir, "1.txt", "1"), Write(dir, "2.txt", "2"), Write(dir, "3.txt", "3")});
    app.dialogs.patterns.push_back("same.txt");
    app.Controller().RenameAll();
    QCOMPARE(app.dialogs.errors.size(), 1);
    QCOMPARE(app.dialogs.errors[0],
             QString("Die Datei '2.txt' konnte nicht in 'same.txt' umbenannt werden. Eventuell "
                     "existiert eine Datei mit dem Namen bereits. Wollen Sie trotzdem fortfahren?\n"
                     "Grund: Name kommt doppelt vor"));
    QCOMPARE(app.dialogs.summaries.size(), 1);
    QVERIFY(app.dialogs.summaries[0].contains("Nicht umbenannt:\n  2.txt → same.txt: Name kommt "
                                              "doppelt vor"));
    QCOMPARE(Contents(dir),
             (QMap<QString, QByteArray>{{"same.txt", "1"}, {"2.txt", "2"}, {"3.txt", "3"}}));
    QCOMPARE(app.state.list.CursorIndex(), 1L);
    QVERIFY(app.window.isEnabled());
}

// Another program put a new file under a name after the board added it (a safe save, say):
// the board shows the old picture, so that name is not renamed, and the reason is given.
void TestRenameCommand::fileReplacedSinceAddingStays()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add({Write(dir, "b.txt", "b"), Write(dir, "a.txt", "a")});
    Write(dir, "new.tmp", "b, saved again");
    QVERIFY(::rename(Bytes(dir.filePath("new.tmp")).c_str(), app.state.list[0].path.c_str()) == 0);
    app.dialogs.patterns.push_back("$.txt");
    app.dialogs.continues.push_back(true);
    app.Controller().RenameAll();
    QCOMPARE(app.dialogs.errors.size(), 1);
    QVERIFY(app.dialogs.errors[0].endsWith(
        "Grund: Unter dem Namen liegt inzwischen eine andere Datei"));
    QCOMPARE(Contents(dir),
             (QMap<QString, QByteArray>{{"b.txt", "b, saved again"}, {"1.txt", "a"}}));
}

void TestRenameCommand::failureAnsweredYesGoesOn()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    // The third name is taken by a file that is not on the board.
    const std::string outsider = Write(dir, "n_02.txt", "outside");
    app.Add({Write(dir, "a.txt", "a"), Write(dir, "b.txt", "b"), Write(dir, "c.txt", "c"),
             Write(dir, "d.txt", "d")});
    app.dialogs.patterns.push_back("n_$$.%END%");
    app.dialogs.continues.push_back(true);
    app.Controller().RenameAll();
    QCOMPARE(app.dialogs.errors.size(), 1);
    QVERIFY(app.dialogs.errors[0].startsWith("Die Datei 'c.txt' konnte nicht in 'n_02.txt'"));
    QCOMPARE(Contents(dir), (QMap<QString, QByteArray>{{"n_00.txt", "a"},
                                                       {"n_01.txt", "b"},
                                                       {"c.txt", "c"},
                                                       {"n_02.txt", "outside"},
                                                       {"n_03.txt", "d"}}));
    QCOMPARE(QString::fromStdString(FilePart(app.state.list[2].path)), QString("c.txt"));
    QCOMPARE(app.state.list.CursorIndex(), 3L);
}

// A journal left by an interrupted batch: "Später" keeps it, "Fertigstellen" completes it,
// and the question names the count and the folder. The desktop's thumbnails follow, and the
// completed batch is undone by Ctrl+Z like any rename.
void TestRenameCommand::interruptedBatchIsAskedAtStart()
{
    QTemporaryDir dir, state, cache;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const std::vector<std::string> paths{Write(dir, "1.txt", "1"), Write(dir, "0.txt", "0")};
    {
        const RenamePlan plan = PlanRename(paths, "$.txt");       // a swap
        QVERIFY(Journal::Create(StateFolder(), JournalOf(plan))); // left as a kill leaves it
    }
    App app;
    app.state.cache = ThumbnailCache(Bytes(cache.path()));
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(app.state.cache.Store(paths[0], 1, 1, picture, QSize(100, 75)));
    app.Show();
    app.window.Controller().RecoverUnfinishedRenames();
    QCOMPARE(app.dialogs.recoveryQuestions,
             QStringList{QString("Das Umbenennen von 2 Dateien in %1/ wurde unterbrochen.\n"
                                 "0 von 2 Dateien haben ihren neuen Namen schon.\n"
                                 "\n"
                                 "Fertigstellen: 2 Dateien bekommen den neuen Namen.\n"
                                 "Rückgängig machen: 0 Dateien bekommen den alten Namen zurück.\n"
                                 "Später: nichts ändern; beim nächsten Start wird wieder gefragt.")
                             .arg(dir.path())});
    QCOMPARE(ListJournals(StateFolder()).size(), std::size_t(1));

    app.dialogs.recoveries.push_back(Dialogs::Recovery::Complete);
    app.window.Controller().RecoverUnfinishedRenames();
    QCOMPARE(Contents(dir), (QMap<QString, QByteArray>{{"0.txt", "1"}, {"1.txt", "0"}}));
    QVERIFY(ListJournals(StateFolder()).empty());
    QVERIFY(app.dialogs.summaries.isEmpty());
    QVERIFY(app.window.isEnabled());
    const auto cached = [&](const std::string &path) {
        return QFile::exists(
            QFile::decodeName(QByteArray::fromStdString(app.state.cache.EntryPath(path, 0))));
    };
    app.state.WaitForCacheMoves();
    QVERIFY(cached(paths[1]));  // 1.txt is now called 0.txt
    QVERIFY(!cached(paths[0])); // and nothing is cached under its old name

    app.dialogs.undoRenames.push_back(true);
    app.Controller().Undo();
    QCOMPARE(app.dialogs.undoRenameQuestions, 1);
    QCOMPARE(Contents(dir), (QMap<QString, QByteArray>{{"0.txt", "0"}, {"1.txt", "1"}}));
    QVERIFY(ListJournals(StateFolder()).empty());
    qunsetenv("XDG_STATE_HOME");
}

// A journal whose plan was damaged on disk is not acted on and not deleted: it is moved aside,
// and the start says where, which folder, and which file is under a temporary name.
void TestRenameCommand::damagedJournalIsKeptAndToldAtStart()
{
    QTemporaryDir dir, state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const std::vector<std::string> paths{Write(dir, "1.txt", "1"), Write(dir, "0.txt", "0")};
    const RenamePlan plan = PlanRename(paths, "$.txt"); // a swap, killed once 1.txt was parked
    const std::string parked = FolderPart(paths[0]) + TemporaryName("1.txt", 0x1234);
    QCOMPARE(::rename(paths[0].c_str(), parked.c_str()), 0);
    std::string journal;
    {
        auto held = Journal::Create(StateFolder(), JournalOf(plan));
        QVERIFY(held);
        journal = held->Path();
    }
    const std::string text = testfiles::ReadFile(journal);
    QVERIFY(::truncate(journal.c_str(), static_cast<off_t>(text.size() / 2)) == 0);
    const auto before = Contents(dir);

    App app;
    app.Show();
    app.window.Controller().RecoverUnfinishedRenames();
    QVERIFY(app.dialogs.recoveryQuestions.isEmpty());
    QCOMPARE(app.dialogs.summaries.size(), 1);
    const QString told = app.dialogs.summaries[0];
    QVERIFY2(told.contains(QFile::decodeName(QByteArray::fromStdString(journal)) + ".damaged"),
             qPrintable(told));
    QVERIFY2(told.contains(QString("Betroffene Ordner:\n  %1/").arg(dir.path())), qPrintable(told));
    QVERIFY2(told.contains("Unter einem vorläufigen Namen liegen dort:\n  " + dir.path() + "/"
                           + QString::fromUtf8(kTemporaryPrefix.data(), kTemporaryPrefix.size())),
             qPrintable(told));
    QCOMPARE(Contents(dir), before);
    QVERIFY(ListJournals(StateFolder()).empty());
    QCOMPARE(testfiles::ReadFile(journal + ".damaged"), text.substr(0, text.size() / 2));

    app.window.Controller().RecoverUnfinishedRenames(); // told once
    QCOMPARE(app.dialogs.summaries.size(), 1);
    qunsetenv("XDG_STATE_HOME");
}

void TestRenameCommand::undoAsksThenRestoresOldNames()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    // A swap on disk: b takes a's name and a takes b's, through a parking name.
    app.Add({Write(dir, "x1.txt", "b"), Write(dir, "x0.txt", "a"), Write(dir, "keep.txt", "k")});
    app.dialogs.patterns.push_back("x$.txt");
    app.Controller().RenameAll();
    const QMap<QString, QByteArray> renamed{{"x0.txt", "b"}, {"x1.txt", "a"}, {"x2.txt", "k"}};
    QCOMPARE(Contents(dir), renamed);

    // "No" changes nothing and keeps the step.
    app.Controller().Undo();
    QCOMPARE(app.dialogs.undoRenameQuestions, 1);
    QCOMPARE(Contents(dir), renamed);

    // A file replaced since the rename is left alone.
    QVERIFY(QFile::remove(dir.filePath("x2.txt")));
    Write(dir, "x2.txt", "new");
    app.dialogs.undoRenames.push_back(true);
    app.Controller().Undo();
    QCOMPARE(Contents(dir),
             (QMap<QString, QByteArray>{{"x1.txt", "b"}, {"x0.txt", "a"}, {"x2.txt", "new"}}));
    QCOMPARE(app.dialogs.summaries.size(), 1);
    // The board follows the files that went back.
    QCOMPARE(QString::fromStdString(FilePart(app.state.list[0].path)), QString("x1.txt"));
    QCOMPARE(QString::fromStdString(FilePart(app.state.list[1].path)), QString("x0.txt"));
    QVERIFY(!app.state.history.CanRedo());
}

QTEST_MAIN(TestRenameCommand)
#include "tst_renamecommand.moc"
