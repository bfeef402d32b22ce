// The run, the undo and the recovery of a rename go through one routine: in each, the board's
// entries and the desktop's thumbnails follow the files they belong to. Real files in a temporary
// folder, entries added through the real adding path, a real shared cache.
#include "appfixture.h"

#include "app/notice.h"

#include "base/paths.h"
#include "fs/journal.h"
#include "rename/plan.h"
#include "rename/runner.h"

#include "../testfiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

enum class Pass { Rename, Undo, Complete, RollBack };

// Where a kill left the batch: before its first move, with its cycle's first file parked, or
// with the next file at its new name too (recovery reports no move for that one).
enum class Kill { None, BeforeFirstMove, AfterParking, AfterFirstArrival };

const QColor kColours[] = {Qt::red, Qt::green, Qt::blue};

} // namespace

class TestRenameSession : public QObject
{
    Q_OBJECT
private slots:
    void boardAndCacheFollowTheFiles_data();
    void boardAndCacheFollowTheFiles();
    void shotsMoveAsOne();
    void sharedSidecarStaysUnchanged();
    void undoKeepsAShotWhole();
    void interruptedShotIsCompletedWhole();
};

void TestRenameSession::boardAndCacheFollowTheFiles_data()
{
    QTest::addColumn<Pass>("pass");
    QTest::addColumn<Kill>("kill");
    QTest::addColumn<bool>("renamed");  // whether the files end under their new names
    QTest::addColumn<QString>("where"); // the recovery question's count of moved files
    QTest::addColumn<QString>("told");  // the notice in the window afterwards

    const QString completed = "Unterbrochenes Umbenennen fertiggestellt: 3 Dateien mit dem "
                              "neuen Namen";
    const QString rolledBack = "Unterbrochenes Umbenennen rückgängig gemacht: 3 Dateien mit dem "
                               "alten Namen";
    QTest::newRow("rename") << Pass::Rename << Kill::None << true << QString()
                            << "3 Dateien umbenannt";
    QTest::newRow("undo of the rename")
        << Pass::Undo << Kill::None << false << QString()
        << "Umbenennen rückgängig gemacht: 3 Dateien mit dem alten Namen";
    QTest::newRow("recovery completes before the first move")
        << Pass::Complete << Kill::BeforeFirstMove << true
        << "0 von 3 Dateien haben ihren neuen Namen schon." << completed;
    QTest::newRow("recovery completes after parking")
        << Pass::Complete << Kill::AfterParking << true
        << "0 von 3 Dateien haben ihren neuen Namen schon, 1 liegt unter einem vorläufigen "
           "Namen."
        << completed;
    QTest::newRow("recovery completes after the first arrival")
        << Pass::Complete << Kill::AfterFirstArrival << true
        << "1 von 3 Dateien hat ihren neuen Namen schon, 1 liegt unter einem vorläufigen Namen."
        << completed;
    QTest::newRow("recovery rolls back after the first arrival")
        << Pass::RollBack << Kill::AfterFirstArrival << false
        << "1 von 3 Dateien hat ihren neuen Namen schon, 1 liegt unter einem vorläufigen Namen."
        << rolledBack;
    QTest::newRow("recovery rolls back after parking")
        << Pass::RollBack << Kill::AfterParking << false
        << "0 von 3 Dateien haben ihren neuen Namen schon, 1 liegt unter einem vorläufigen "
           "Namen."
        << rolledBack;
}

// Board order 1, 2, 0 named "$.png": a rotation, so every target is another entry's name and one
// file is parked on the way.
void TestRenameSession::boardAndCacheFollowTheFiles()
{
    QFETCH(Pass, pass);
    QFETCH(Kill, kill);
    QFETCH(bool, renamed);
    QFETCH(QString, where);
    QFETCH(QString, told);
    QTemporaryDir dir, state, cache;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const QString names[] = {"1.png", "2.png", "0.png"};
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i)
        paths.push_back(Bytes(WritePicture(dir.filePath(names[i]), kColours[i])));
    QByteArray contents[3];
    for (int i = 0; i < 3; ++i)
        contents[i] = QByteArray::fromStdString(testfiles::ReadFile(paths[i]));

    App app;
    app.Show();
    app.Add(paths);
    QCOMPARE(app.state.list.Size(), 3L);
    app.state.cache = ThumbnailCache(Bytes(cache.path()));
    for (int i = 0; i < 3; ++i) {
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(kColours[i]);
        QVERIFY(app.state.cache.Store(paths[i], 1, 1, picture, QSize(100, 75)));
    }

    if (kill == Kill::None) {
        app.dialogs.patterns.push_back("$.png");
        app.Controller().RenameAll();
        if (pass == Pass::Undo) {
            app.dialogs.undoRenames.push_back(true);
            app.Controller().Undo();
        }
    } else {
        {
            const RenamePlan plan = PlanRename(paths, "$.png");
            QVERIFY(Journal::Create(StateFolder(), JournalOf(plan))); // as a kill leaves it
            if (kill != Kill::BeforeFirstMove) {
                const PlannedEntry &parked = plan.entries[std::size_t(plan.order[0])];
                QVERIFY(!parked.temp.empty());
                QCOMPARE(std::rename(parked.from.c_str(), parked.temp.c_str()), 0);
            }
            if (kill == Kill::AfterFirstArrival) {
                const PlannedEntry &next = plan.entries[std::size_t(plan.order[1])];
                QCOMPARE(std::rename(next.from.c_str(), next.to.c_str()), 0);
            }
        }
        app.dialogs.recoveries.push_back(pass == Pass::Complete ? Dialogs::Recovery::Complete
                                                                : Dialogs::Recovery::RollBack);
        app.Controller().RecoverUnfinishedRenames();
        QCOMPARE(app.dialogs.recoveryQuestions.size(), 1);
        QCOMPARE(app.dialogs.recoveryQuestions[0].split('\n').value(1), where);
    }
    const auto *notice = app.window.Board()->findChild<Notice *>();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), told);
    QVERIFY(ListJournals(StateFolder()).empty());
    QVERIFY2(app.dialogs.summaries.isEmpty(), qPrintable(app.dialogs.summaries.join('\n')));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);

    app.state.WaitForCacheMoves();
    for (long i = 0; i < 3; ++i) {
        const std::string &path = app.state.list[i].path;
        const QString expected = renamed ? QString("%1.png").arg(i) : names[i];
        QCOMPARE(QString::fromStdString(path), dir.filePath(expected));
        // The entry's file is under the path the board shows, and so is its thumbnail.
        QCOMPARE(QByteArray::fromStdString(testfiles::ReadFile(path)), contents[i]);
        const QImage thumbnail = app.state.cache.Find(path, 1, QSize(100, 75), 0);
        QVERIFY(!thumbnail.isNull());
        QVERIFY2(Near(thumbnail.pixel(50, 37), kColours[i]), qPrintable(expected));
    }
    qunsetenv("XDG_STATE_HOME");
}

void TestRenameSession::shotsMoveAsOne()
{
    QTemporaryDir dir, state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    WritePicture(dir.filePath("IMG_1.JPG"), Qt::red, "JPG");
    WriteText(dir.filePath("IMG_1.JPG.xmp"), "darktable");
    WriteText(dir.filePath("IMG_1.xmp"), "lightroom");
    WritePicture(dir.filePath("IMG_2.png"), Qt::green);
    WriteText(dir.filePath("notes.txt"), "notes");
    const std::string folder = Bytes(dir.path()) + "/";
    const auto before = testfiles::Contents(folder);

    App app;
    app.Show();
    app.dialogs.folders.push_back(folder);
    app.Controller().LoadFolder();
    QCOMPARE(app.state.list.Size(), 3L); // the sidecars are no entries
    QVERIFY(app.state.list[0].companions);
    QCOMPARE(app.state.list[0].companions->size(), std::size_t(2));
    QVERIFY(!app.state.list[1].companions);

    app.dialogs.patterns.push_back("pic_$.%END%");
    app.Controller().RenameAll();
    const auto after = testfiles::Contents(folder);
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.at("pic_0.JPG"), before.at("IMG_1.JPG"));
    QCOMPARE(after.at("pic_0.JPG.xmp"), before.at("IMG_1.JPG.xmp"));
    QCOMPARE(after.at("pic_0.xmp"), before.at("IMG_1.xmp"));
    QCOMPARE(after.at("pic_1.png"), before.at("IMG_2.png"));
    QCOMPARE(after.at("pic_2.txt"), before.at("notes.txt"));
    // The entry follows its companions, so the undo and a later rename find them.
    QCOMPARE((*app.state.list[0].companions)[0].name, std::string("pic_0.JPG.xmp"));

    app.dialogs.undoRenames.push_back(true);
    app.Controller().Undo();
    QCOMPARE(testfiles::Contents(folder), before);
    QCOMPARE((*app.state.list[0].companions)[1].name, std::string("IMG_1.xmp"));

    // Another program took a sidecar's new name: the shot keeps all its old names, asks once,
    // the others go on, and the summary names the shot.
    WriteText(dir.filePath("pic_0.xmp"), "another program");
    app.dialogs.patterns.push_back("pic_$.%END%");
    app.dialogs.continues.push_back(true);
    app.Controller().RenameAll();
    QCOMPARE(app.dialogs.errors.size(), 1);
    const auto kept = testfiles::Contents(folder);
    QCOMPARE(kept.at("IMG_1.JPG"), before.at("IMG_1.JPG"));
    QCOMPARE(kept.at("IMG_1.JPG.xmp"), before.at("IMG_1.JPG.xmp"));
    QCOMPARE(kept.at("IMG_1.xmp"), before.at("IMG_1.xmp"));
    QCOMPARE(kept.at("pic_1.png"), before.at("IMG_2.png"));
    QCOMPARE(app.state.list[0].path, folder + "IMG_1.JPG");
    QVERIFY(!app.dialogs.summaries.isEmpty());
    QVERIFY2(app.dialogs.summaries.last().contains(
                 "Aufnahmen mit allen Dateien beim alten Namen geblieben, weil eine ihrer Dateien "
                 "nicht umbenannt werden konnte:\n  IMG_1.JPG\n"),
             qPrintable(app.dialogs.summaries.last()));
}

// A sidecar two RAWs could claim goes with neither: the RAWs are renamed, it keeps its name
// and its content, and undoing the rename leaves the folder as it was.
void TestRenameSession::sharedSidecarStaysUnchanged()
{
    QTemporaryDir dir, state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    WriteText(dir.filePath("IMG_1.CR2"), "canon");
    WriteText(dir.filePath("IMG_1.NEF"), "nikon");
    WriteText(dir.filePath("IMG_1.xmp"), "shared");
    const std::string folder = Bytes(dir.path()) + "/";
    const auto before = testfiles::Contents(folder);

    App app;
    app.Show();
    app.dialogs.folders.push_back(folder);
    app.Controller().LoadFolder();
    QCOMPARE(app.state.list.Size(), 2L);
    QVERIFY(!app.state.list[0].companions && !app.state.list[1].companions);
    app.dialogs.patterns.push_back("pic_$.%END%");
    app.Controller().RenameAll();
    const auto after = testfiles::Contents(folder);
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.at("pic_0.CR2"), before.at("IMG_1.CR2"));
    QCOMPARE(after.at("pic_1.NEF"), before.at("IMG_1.NEF"));
    QCOMPARE(after.at("IMG_1.xmp"), before.at("IMG_1.xmp"));
    app.dialogs.undoRenames.push_back(true);
    app.Controller().Undo();
    QCOMPARE(testfiles::Contents(folder), before);
}

// Ctrl+Z when another program took the old name of a shot's sidecar: the shot keeps its new
// names, the entry follows, the other picture goes back, and the summary names the shot.
void TestRenameSession::undoKeepsAShotWhole()
{
    QTemporaryDir dir, state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    WritePicture(dir.filePath("IMG_1.JPG"), Qt::red, "JPG");
    WriteText(dir.filePath("IMG_1.xmp"), "lightroom");
    WritePicture(dir.filePath("IMG_2.png"), Qt::green);
    const std::string folder = Bytes(dir.path()) + "/";

    App app;
    app.Show();
    app.dialogs.folders.push_back(folder);
    app.Controller().LoadFolder();
    QCOMPARE(app.state.list.Size(), 2L);
    app.dialogs.patterns.push_back("pic_$.%END%");
    app.Controller().RenameAll();
    WriteText(dir.filePath("IMG_1.xmp"), "another program");
    const auto renamed = testfiles::Contents(folder);

    app.dialogs.undoRenames.push_back(true);
    app.Controller().Undo();
    auto expected = renamed;
    expected["IMG_2.png"] = expected.at("pic_1.png");
    expected.erase("pic_1.png");
    QCOMPARE(testfiles::Contents(folder), expected);
    QCOMPARE(app.state.list[0].path, folder + "pic_0.JPG");
    QCOMPARE(app.state.list[1].path, folder + "IMG_2.png");
    QVERIFY(!app.dialogs.summaries.isEmpty());
    QVERIFY2(app.dialogs.summaries.last().contains(
                 "Aufnahmen mit allen Dateien beim neuen Namen geblieben, weil eine ihrer Dateien "
                 "ihren alten Namen nicht zurückbekommen konnte:\n  pic_0.JPG\n"),
             qPrintable(app.dialogs.summaries.last()));
}

// A kill cut a shot's rename after its picture moved, and another program took its sidecar's
// new name since: the start question counts the shot as not done, and completing the batch
// gives the shot its old names back instead of leaving it half renamed.
void TestRenameSession::interruptedShotIsCompletedWhole()
{
    QTemporaryDir dir, state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    WritePicture(dir.filePath("IMG_1.JPG"), Qt::red, "JPG");
    WriteText(dir.filePath("IMG_1.xmp"), "lightroom");
    const std::string folder = Bytes(dir.path()) + "/";
    const auto before = testfiles::Contents(folder);

    App app;
    app.Show();
    app.dialogs.folders.push_back(folder);
    app.Controller().LoadFolder();
    QCOMPARE(app.state.list.Size(), 1L);
    {
        const RenamePlan plan = PlanShots({folder + "IMG_1.JPG"}, {},
                                          {app.state.list[0].companions.get()}, "pic_$.%END%");
        QCOMPARE(plan.companions, 1L);
        QVERIFY(Journal::Create(StateFolder(), JournalOf(plan))); // as a kill leaves it
        QCOMPARE(std::rename((folder + "IMG_1.JPG").c_str(), (folder + "pic_0.JPG").c_str()), 0);
    }
    WriteText(dir.filePath("pic_0.xmp"), "another program");

    app.dialogs.recoveries.push_back(Dialogs::Recovery::Complete);
    app.Controller().RecoverUnfinishedRenames();
    QCOMPARE(app.dialogs.recoveryQuestions.size(), 1);
    QCOMPARE(app.dialogs.recoveryQuestions[0].split('\n').value(2),
             QString("Die Aufnahme mit Begleitdateien ist noch nicht ganz umbenannt."));
    const auto after = testfiles::Contents(folder);
    QCOMPARE(after.at("IMG_1.JPG"), before.at("IMG_1.JPG"));
    QCOMPARE(after.at("IMG_1.xmp"), before.at("IMG_1.xmp"));
    QCOMPARE(after.size(), before.size() + 1); // and the other program's file
    QCOMPARE(app.state.list[0].path, folder + "IMG_1.JPG");
    QVERIFY(!app.dialogs.summaries.isEmpty());
    QVERIFY2(app.dialogs.summaries.last().contains(
                 "Aufnahmen mit allen Dateien beim alten Namen geblieben, weil eine ihrer Dateien "
                 "nicht umbenannt werden konnte:\n  IMG_1.JPG\n"),
             qPrintable(app.dialogs.summaries.last()));
    qunsetenv("XDG_STATE_HOME");
}

QTEST_MAIN(TestRenameSession)
#include "tst_renamesession.moc"
