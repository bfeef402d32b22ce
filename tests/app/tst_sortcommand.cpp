// "Sortieren" on the offscreen platform: a folder loads in name order, and the sort commands
// reorder the board (or the highlighted entries among their places) without touching a file.

#include "appfixture.h"

#include "board/selection.h"

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

struct Picture
{
    const char *name;
    const char *captureTag; // Exif.Photo.DateTimeOriginal, nullptr for none
    const char *offsetTag;  // Exif.Photo.OffsetTimeOriginal, nullptr for none
    long modified;          // seconds
};

// In name order. By capture time: a1 (no EXIF: its file time, 2001), then in UTC b2 (07:00),
// a20 (09:00), C3 (10:00), b10 (11:00). By modification time: b10 a1 C3 a20 b2.
const Picture kPictures[] = {
    {"a1.jpg", nullptr, nullptr, 1000000000},
    {"a20.jpg", "2023:05:01 11:00:00", "+02:00", 1000000300},
    {"b2.jpg", "2023:05:01 09:00:00", "+02:00", 1000000400},
    {"b10.jpg", "2023:05:01 07:00:00", "-04:00", 100},
    {"C3.jpg", "2023:05:01 10:00:00", "+00:00", 1000000200},
};

QString Names(const EntryList &list)
{
    QStringList names;
    for (const Entry &entry : list)
        names << QString::fromStdString(entry.path.substr(entry.path.rfind('/') + 1));
    return names.join(' ');
}

} // namespace

class TestSortCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void menu();
    void sort_data();
    void sort();

private:
    QTemporaryDir m_dir;
};

void TestSortCommand::initTestCase()
{
    QVERIFY(m_dir.isValid());
    int hue = 0;
    for (const Picture &picture : kPictures) {
        const QString path = m_dir.filePath(picture.name);
        WritePicture(path, QColor::fromHsv(hue += 60, 255, 200), "JPG");
        if (picture.captureTag) {
            QProcess exiv2;
            exiv2.start("exiv2",
                        {"-M" + QString("set Exif.Photo.DateTimeOriginal ") + picture.captureTag,
                         "-M" + QString("set Exif.Photo.OffsetTimeOriginal ") + picture.offsetTag,
                         path});
            QVERIFY2(exiv2.waitForFinished() && exiv2.exitCode() == 0,
                     "the exiv2 tool (scripts/deps.sh test) could not write the tags");
        }
        const timespec times[2] = {{0, UTIME_OMIT}, {picture.modified, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
}

void TestSortCommand::menu()
{
    App app;
    app.Show();
    auto *button = app.window.findChild<QPushButton *>("sort");
    QVERIFY(button && button->menu());
    QStringList texts;
    QStringList shortcuts;
    for (const QAction *action : button->menu()->actions()) {
        texts << action->text();
        shortcuts << action->shortcut().toString();
    }
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Nach Name"), QStringLiteral("Nach Aufnahmezeit"),
                          QStringLiteral("Nach Änderungszeit"), QStringLiteral("Umkehren")}));
    QCOMPARE(shortcuts,
             (QStringList{"Ctrl+Shift+N", "Ctrl+Shift+T", "Ctrl+Shift+M", "Ctrl+Shift+R"}));
}

void TestSortCommand::sort_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<int>>("highlighted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("capture time") << int(Qt::Key_T) << QList<int>{}
                                  << "a1.jpg b2.jpg a20.jpg C3.jpg b10.jpg";
    QTest::newRow("modification time")
        << int(Qt::Key_M) << QList<int>{} << "b10.jpg a1.jpg C3.jpg a20.jpg b2.jpg";
    QTest::newRow("reverse") << int(Qt::Key_R) << QList<int>{}
                             << "C3.jpg b10.jpg b2.jpg a20.jpg a1.jpg";
    QTest::newRow("capture time, highlighted among their places")
        << int(Qt::Key_T) << QList<int>{1, 3, 4} << "a1.jpg a20.jpg b2.jpg C3.jpg b10.jpg";
    QTest::newRow("reverse, highlighted")
        << int(Qt::Key_R) << QList<int>{1, 4} << "a1.jpg C3.jpg b2.jpg b10.jpg a20.jpg";
}

void TestSortCommand::sort()
{
    QFETCH(int, key);
    QFETCH(QList<int>, highlighted);
    QFETCH(QString, expected);

    // A copy of the folder, so that its files can go away after the load.
    QTemporaryDir copy;
    for (const Picture &picture : kPictures) {
        QVERIFY(QFile::copy(m_dir.filePath(picture.name), copy.filePath(picture.name)));
        const timespec times[2] = {{0, UTIME_OMIT}, {picture.modified, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(copy.filePath(picture.name)).constData(), times, 0);
    }
    App app;
    app.Show();
    app.dialogs.folders = {Bytes(copy.path())};
    app.Controller().LoadFolder();
    // Window shortcuts reach only the active window.
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    QCOMPARE(Names(app.state.list), QString("a1.jpg a20.jpg b2.jpg b10.jpg C3.jpg"));

    for (int i : highlighted)
        app.state.list[i].state = SelectionState::Selected;
    std::map<std::string, ThumbId> thumbs;
    for (const Entry &entry : app.state.list)
        thumbs[entry.path] = entry.image;
    // Sorting reads nothing from the files.
    QVERIFY(copy.remove());

    QTest::keyClick(&app.window, Qt::Key(key), Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Names(app.state.list), expected);
    for (long i = 0; i < app.state.list.Size(); ++i) {
        const Entry &entry = app.state.list[i];
        QCOMPARE(entry.image, thumbs[entry.path]);
        QVERIFY(entry.image > kPlaceholderThumb);
        QCOMPARE(IsHighlighted(entry.state),
                 highlighted.isEmpty() ? false : entry.state != SelectionState::None);
    }
    QCOMPARE(app.state.thumbs.Count(), std::size_t(5));

    // The sort is one step of the history: Ctrl+Z gives the order of the load, Ctrl+Y the
    // sorted one again.
    QTest::keyClick(&app.window, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Names(app.state.list), QString("a1.jpg a20.jpg b2.jpg b10.jpg C3.jpg"));
    QTest::keyClick(&app.window, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(Names(app.state.list), expected);

    // Sorting by name brings back the order of the load.
    if (highlighted.isEmpty()) {
        QTest::keyClick(&app.window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Names(app.state.list), QString("a1.jpg a20.jpg b2.jpg b10.jpg C3.jpg"));
    }
}

QTEST_MAIN(TestSortCommand)
#include "tst_sortcommand.moc"
