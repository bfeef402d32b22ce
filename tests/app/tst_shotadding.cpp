// Files added one by one (the file dialog, drops, the command line) as shots: among the files
// given together the shot rules apply, and a file that belongs to the shot of an entry already
// on the board joins it. Nothing unnamed comes from disk, and only what was added is renamed.
// Real files in a temporary folder, added through the real adding path.
#include "appfixture.h"

#include "app/progresswindow.h"
#include "app/shotlisting.h"

#include "../testfiles.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

// "main[companion,companion]{badge}" per entry, separated by spaces.
QString Board(const EntryList &list)
{
    QStringList entries;
    for (const Entry &entry : list) {
        QString s = QString::fromStdString(FilePart(entry.path));
        if (entry.companions) {
            QStringList names;
            for (const Companion &c : *entry.companions)
                names << QString::fromStdString(c.name);
            s += '[' + names.join(',') + "]{" + QString::fromStdString(CompanionBadge(entry)) + '}';
        }
        entries << s;
    }
    return entries.join(' ');
}

std::vector<std::string> PathsOf(const QTemporaryDir &dir, const QString &names)
{
    std::vector<std::string> paths;
    for (const QString &name : names.split(',', Qt::SkipEmptyParts))
        paths.push_back(Bytes(dir.filePath(name)));
    return paths;
}

} // namespace

class TestShotAdding : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void namedFiles_data();
    void namedFiles();
    void joinedFilesAreRenamedAndOthersNot();
    void cancelLeavesJoiningCompanionsOut();
    void companionReplacedSinceAddingStays_data();
    void companionReplacedSinceAddingStays();

private:
    QTemporaryDir m_home;
};

void TestShotAdding::initTestCase()
{
    for (const char *name : {"HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, QFile::encodeName(m_home.path()));
}

void TestShotAdding::namedFiles_data()
{
    // Every step adds the files it names together (comma-separated), the odd ones by the file
    // dialog, the even ones by a drop at the end of the board.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("board");  // after all steps
    QTest::addColumn<QString>("undone"); // after one Ctrl+Z

    QTest::newRow("a shot dropped back whole is one entry")
        << QStringList{"IMG_1.JPG,IMG_1.CR2,IMG_1.xmp"} << "IMG_1.JPG[IMG_1.CR2,IMG_1.xmp]{RAW+1}"
        << "";
    QTest::newRow("a sidecar, then the RAW, join the picture on the board")
        << QStringList{"IMG_1.JPG,IMG_2.JPG", "IMG_1.xmp", "IMG_1.CR2"}
        << "IMG_1.JPG[IMG_1.CR2,IMG_1.xmp]{RAW+1} IMG_2.JPG"
        << "IMG_1.JPG[IMG_1.xmp]{+1} IMG_2.JPG";
    QTest::newRow("a JPEG takes over the RAW on the board")
        << QStringList{"IMG_1.CR2,IMG_1.CR2.xmp", "IMG_1.JPG"}
        << "IMG_1.JPG[IMG_1.CR2,IMG_1.CR2.xmp]{RAW+1}"
        << "IMG_1.CR2[IMG_1.CR2.xmp]{+1}";
    QTest::newRow("joining and a new shot in one drop")
        << QStringList{"IMG_1.JPG", "IMG_2.CR2,IMG_1.CR2,IMG_2.JPG"}
        << "IMG_1.JPG[IMG_1.CR2]{RAW} IMG_2.JPG[IMG_2.CR2]{RAW}"
        << "IMG_1.JPG";
    QTest::newRow("a sidecar two RAWs could claim stays an entry")
        << QStringList{"IMG_1.CR2", "IMG_1.NEF", "IMG_1.xmp"} << "IMG_1.CR2 IMG_1.NEF IMG_1.xmp"
        << "IMG_1.CR2 IMG_1.NEF";
    QTest::newRow("a second RAW joins no shot")
        << QStringList{"IMG_1.JPG,IMG_1.CR2", "IMG_1.NEF"} << "IMG_1.JPG[IMG_1.CR2]{RAW} IMG_1.NEF"
        << "IMG_1.JPG[IMG_1.CR2]{RAW}";
    QTest::newRow("a companion the entry has already is a second entry")
        << QStringList{"IMG_1.JPG,IMG_1.xmp", "IMG_1.xmp"} << "IMG_1.JPG[IMG_1.xmp]{+1} IMG_1.xmp"
        << "IMG_1.JPG[IMG_1.xmp]{+1}";
}

void TestShotAdding::namedFiles()
{
    QFETCH(QStringList, steps);
    QTemporaryDir dir;
    for (const char *name : {"IMG_1.CR2", "IMG_1.NEF", "IMG_1.xmp", "IMG_1.CR2.xmp", "IMG_2.CR2"})
        WriteText(dir.filePath(name), name);
    WritePicture(dir.filePath("IMG_1.JPG"), Qt::red, "JPG");
    WritePicture(dir.filePath("IMG_2.JPG"), Qt::green, "JPG");

    App app;
    app.Show();
    for (qsizetype s = 0; s < steps.size(); ++s) {
        const std::vector<std::string> paths = PathsOf(dir, steps[s]);
        if (s % 2 == 0)
            app.Add(paths);
        else
            app.Controller().DropFiles(
                paths, QPoint(app.Viewport()->width() - 2, app.Viewport()->height() - 2));
    }
    QTEST(Board(app.state.list), "board");
    // A joined entry shows its main file's picture: the JPEG's red, not the RAW's placeholder.
    for (const Entry &entry : app.state.list) {
        if (FilePart(entry.path) == "IMG_1.JPG")
            QVERIFY(entry.image != kPlaceholderThumb);
    }
    app.Controller().Undo();
    QTEST(Board(app.state.list), "undone");
    app.Controller().Redo();
    QTEST(Board(app.state.list), "board");
}

// Files that joined an entry travel with it in a rename and come back with Ctrl+Z; the
// folder's other files, never added, keep their names, even where they would fit the shot.
void TestShotAdding::joinedFilesAreRenamedAndOthersNot()
{
    QTemporaryDir dir;
    WritePicture(dir.filePath("IMG_1.JPG"), Qt::red, "JPG");
    WriteText(dir.filePath("IMG_1.CR2"), "raw");
    WriteText(dir.filePath("IMG_1.xmp"), "lightroom");
    WriteText(dir.filePath("IMG_1.JPG.xmp"), "not added");
    const std::string folder = Bytes(dir.path()) + "/";
    const auto before = testfiles::Contents(folder);

    App app;
    app.Show();
    app.Add(PathsOf(dir, "IMG_1.JPG"));
    app.Controller().DropFiles(PathsOf(dir, "IMG_1.xmp,IMG_1.CR2"), QPoint(2, 2));
    QCOMPARE(Board(app.state.list), QString("IMG_1.JPG[IMG_1.CR2,IMG_1.xmp]{RAW+1}"));
    // The tooltip lists what travels with the entry.
    const QPoint cell = app.Board()->ImageRect(0).center();
    QVERIFY2(app.Board()->ToolTipAt(cell).endsWith("+ IMG_1.CR2, IMG_1.xmp"),
             qPrintable(app.Board()->ToolTipAt(cell)));

    app.dialogs.patterns.push_back("pic_$.%END%");
    app.Controller().RenameAll();
    auto after = testfiles::Contents(folder);
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.at("pic_0.JPG"), before.at("IMG_1.JPG"));
    QCOMPARE(after.at("pic_0.CR2"), before.at("IMG_1.CR2"));
    QCOMPARE(after.at("pic_0.xmp"), before.at("IMG_1.xmp"));
    QCOMPARE(after.at("IMG_1.JPG.xmp"), before.at("IMG_1.JPG.xmp"));

    app.dialogs.undoRenames.push_back(true);
    app.Controller().Undo();
    QCOMPARE(testfiles::Contents(folder), before);
}

// "Abbrechen" while adding keeps the files added before it and nothing after. Companions that
// join an entry on the board need no decode and come last, so a cancel leaves them out too.
void TestShotAdding::cancelLeavesJoiningCompanionsOut()
{
    QTemporaryDir dir;
    WritePicture(dir.filePath("IMG_1.JPG"), Qt::red, "JPG");
    WriteText(dir.filePath("IMG_1.CR2"), "raw");
    WriteText(dir.filePath("IMG_1.xmp"), "lightroom");
    QStringList names{"IMG_1.xmp", "IMG_1.CR2"};
    for (int i = 0; i < 20; ++i)
        names << WriteText(dir.filePath(QStringLiteral("f%1.txt").arg(i))).section('/', -1);

    App app;
    app.Show();
    app.state.progress.interval = 0; // every step refreshes and handles events
    app.Add(PathsOf(dir, "IMG_1.JPG"));
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, &app.window, [&] {
        ProgressWindow *progress = app.state.progress.open;
        if (progress && progress->Counter()->text() == QStringLiteral("5 / 20")) {
            QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
            watcher.stop();
        }
    });
    watcher.start();
    app.Add(PathsOf(dir, names.join(',')));
    watcher.stop();
    QCOMPARE(Board(app.state.list), QString("IMG_1.JPG f0.txt f1.txt f2.txt f3.txt f4.txt"));
    app.Controller().Undo();
    QCOMPARE(Board(app.state.list), QString("IMG_1.JPG"));
}

void TestShotAdding::companionReplacedSinceAddingStays_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("a folder added") << false;
    QTest::newRow("its files named") << true;
}

// A RAW gets its identity beside its JPEG's when added; another program saving a new file under
// its name afterwards keeps the whole shot out of the rename, as for a main file.
void TestShotAdding::companionReplacedSinceAddingStays()
{
    QFETCH(bool, named);
    QTemporaryDir dir;
    WritePicture(dir.filePath("IMG_1.JPG"), Qt::red, "JPG");
    WriteText(dir.filePath("IMG_1.CR2"), "raw");
    WriteText(dir.filePath("IMG_1.xmp"), "edits");
    WritePicture(dir.filePath("IMG_2.JPG"), Qt::green, "JPG");
    const std::string folder = Bytes(dir.path()) + "/";

    App app;
    app.Show();
    app.Add(named ? PathsOf(dir, "IMG_1.CR2,IMG_1.JPG,IMG_1.xmp,IMG_2.JPG")
                  : std::vector<std::string>{Bytes(dir.path())});
    QCOMPARE(Board(app.state.list), QString("IMG_1.JPG[IMG_1.CR2,IMG_1.xmp]{RAW+1} IMG_2.JPG"));
    struct stat st;
    QCOMPARE(::stat((folder + "IMG_1.CR2").c_str(), &st), 0);
    const Companion &raw = app.state.list[0].companions->front();
    QVERIFY(raw.file == (FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)}));

    WriteText(dir.filePath("new.tmp"), "raw, saved again");
    QCOMPARE(::rename((folder + "new.tmp").c_str(), (folder + "IMG_1.CR2").c_str()), 0);
    const auto before = testfiles::Contents(folder);
    app.dialogs.patterns.push_back("pic_$.%END%");
    app.dialogs.continues.push_back(true);
    app.Controller().RenameAll();
    QVERIFY(!app.dialogs.errors.isEmpty());
    QVERIFY2(app.dialogs.errors.join('\n').contains("Eine andere Datei derselben Aufnahme"),
             qPrintable(app.dialogs.errors.join('\n')));
    auto after = testfiles::Contents(folder);
    QCOMPARE(after.size(), before.size());
    for (const char *name : {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"})
        QCOMPARE(after.at(name), before.at(name));
    QCOMPARE(after.at("pic_1.JPG"), before.at("IMG_2.JPG"));
}

QTEST_MAIN(TestShotAdding)
#include "tst_shotadding.moc"
