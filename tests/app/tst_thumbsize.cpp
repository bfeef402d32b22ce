// A change of the thumbnail size through the real window: rebuilt aside under a progress
// window and swapped in at the end, kept as it was on cancel, refused when memory is short.

#include "appfixture.h"

#include "app/progresswindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <climits>
#include <functional>
#include <optional>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

const QString kNoMemory =
    QStringLiteral("Für Miniaturen dieser Größe reicht der Arbeitsspeicher nicht");

// Goes through the real field and button. The click returns only when the rebuild has ended, was
// cancelled or was refused, so callers check the outcome right after it.
void ApplySize(App &app, const QString &text)
{
    app.window.findChild<QLineEdit *>("sizeField")->setText(text);
    QTest::mouseClick(app.window.findChild<QPushButton *>("applySize"), Qt::LeftButton);
}

// Every picture on the board, and the placeholder, fitted into the board's thumbnail size:
// one side the cell's, the other within it.
bool OneSize(App &app)
{
    const QSize cell = app.state.thumbSize;
    // For a cell of 160 x 120, a picture of 160 x 90 fits, while 150 x 110 touches neither side
    // and 170 x 120 is too wide. Called during a rebuild, this fails as soon as the board's size
    // and its thumbnails disagree.
    const auto fits = [cell](QSize size) {
        return size.width() <= cell.width() && size.height() <= cell.height()
               && (size.width() == cell.width() || size.height() == cell.height());
    };
    for (const Entry &entry : app.state.list) {
        if (!fits(app.state.thumbs.Pixmap(entry.image).size()))
            return false;
    }
    return fits(app.state.thumbs.Placeholder().size());
}

// Runs on every event pass while a progress window is open.
class ProgressWatcher
{
public:
    // The app must outlive the watcher. Callbacks hold references to a test's locals, so the
    // watcher is declared after them and its timer is gone before they are.
    ProgressWatcher(App &app, std::function<void(ProgressWindow &)> onRefresh)
    {
        // A zero interval fires whenever the event loop has nothing else pending, so the callback
        // also runs inside the event processing of a running rebuild.
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &app.window, [&app, onRefresh] {
            if (ProgressWindow *progress = app.state.progress.open)
                onRefresh(*progress);
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

} // namespace

class TestThumbSize : public QObject
{
    Q_OBJECT
private slots:
    void rebuildsUnderProgress();
    void cancelKeepsOldSize();
    void refusedWhenMemoryIsShort_data();
    void refusedWhenMemoryIsShort();
    void readMemAvailable_data();
    void readMemAvailable();
};

void TestThumbSize::rebuildsUnderProgress()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.state.progress.interval = 0;
    app.Add({Bytes(WritePicture(dir.filePath("a.png"), Qt::red)),
             Bytes(WriteText(dir.filePath("b.txt"))),
             Bytes(WritePicture(dir.filePath("c.png"), Qt::blue))});
    // c leaves the board; the history keeps its thumbnail for an undo.
    app.state.list[2].state = SelectionState::Selected;
    app.Controller().RemoveSelected();
    QCOMPARE(app.state.list.Size(), 2L);

    QString title;
    QString counter;
    bool oneSize = true;
    ProgressWatcher watcher(app, [&](ProgressWindow &progress) {
        title = progress.windowTitle();
        counter = progress.Counter()->text();
        // One bad refresh keeps this false for good, while title and counter keep the values of
        // the last refresh seen.
        oneSize = oneSize && OneSize(app);
    });
    ApplySize(app, QStringLiteral("160x120"));

    QCOMPARE(title, QStringLiteral("Miniaturen erstellen"));
    QCOMPARE(counter, QStringLiteral("2 / 2")); // a and c; b has no picture of its own
    QVERIFY(oneSize);
    QCOMPARE(app.state.thumbSize, QSize(160, 120));
    QVERIFY(OneSize(app));
    QCOMPARE(app.state.list[1].image, kPlaceholderThumb);
    // (80, 60) is the centre of a 160 x 120 thumbnail.
    QVERIFY(
        Near(app.state.thumbs.Pixmap(app.state.list[0].image).toImage().pixel(80, 60), Qt::red));
    // a and the removed c, which only the history still holds; the placeholder is not counted.
    QCOMPARE(app.state.thumbs.Count(), std::size_t(2));
    QVERIFY(app.window.isEnabled());

    // Undo must bring c back at the new size, which shows that the rebuild covers thumbnails off
    // the board too.
    app.Controller().Undo();
    QCOMPARE(Letters(app.state.list), QStringLiteral("abc"));
    const QImage c = app.state.thumbs.Pixmap(app.state.list[2].image).toImage();
    QCOMPARE(c.size(), QSize(160, 120));
    QVERIFY(Near(c.pixel(80, 60), Qt::blue));
}

void TestThumbSize::cancelKeepsOldSize()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.state.progress.interval = 0;
    app.Add({Bytes(WritePicture(dir.filePath("a.png"), Qt::red)),
             Bytes(WriteSlowPicture(dir.filePath("b.tga"))),
             Bytes(WritePicture(dir.filePath("c.png"), Qt::blue))});
    std::vector<ThumbId> ids;
    // A pixmap's cacheKey() changes with its contents, so equal keys afterwards prove that the old
    // pixmaps stayed, not that similar ones were made again.
    std::vector<qint64> keys;
    for (const Entry &entry : app.state.list) {
        ids.push_back(entry.image);
        keys.push_back(app.state.thumbs.Pixmap(entry.image).cacheKey());
    }

    // A second refresh at "1 / 3" comes while b.tga decodes at the new size.
    int refreshesAtOne = 0;
    bool oneSize = true;
    ProgressWatcher watcher(app, [&](ProgressWindow &progress) {
        oneSize = oneSize && OneSize(app);
        // The count rises only while the counter reads "1 / 3", and the comparison with 2 lets
        // just one click through, however many refreshes follow.
        if (progress.Counter()->text() == QStringLiteral("1 / 3") && ++refreshesAtOne == 2)
            QTest::mouseClick(progress.CancelButton(), Qt::LeftButton);
    });
    ApplySize(app, QStringLiteral("300x200"));

    // Without a second refresh the cancel button was never clicked, and the checks below would say
    // nothing about cancelling.
    QVERIFY(refreshesAtOne >= 2);
    QVERIFY(oneSize);
    QCOMPARE(app.state.thumbSize, QSize(100, 75));
    QVERIFY(OneSize(app));
    for (long i = 0; i < 3; ++i) {
        QCOMPARE(app.state.list[i].image, ids[std::size_t(i)]);
        QCOMPARE(app.state.thumbs.Pixmap(ids[std::size_t(i)]).cacheKey(), keys[std::size_t(i)]);
    }
    // The columns still lie 105 apart for cells 100 wide, so the board's layout has not moved to
    // the new size either.
    QCOMPARE(app.Board()->Geometry().PitchX(), 105);
    QVERIFY(app.window.isEnabled());
    QVERIFY(!app.state.progress.open);
}

void TestThumbSize::refusedWhenMemoryIsShort_data()
{
    QTest::addColumn<int>("halfOfNeed"); // available memory: twice the need plus this, or none
    QTest::addColumn<bool>("refused");
    // Half of the available memory has to cover the need. Here that half is need - 1, so the size
    // is refused; in the next row it is exactly the need, which is enough.
    QTest::newRow("a byte short") << -1 << true;
    QTest::newRow("just enough") << 0 << false;
    // INT_MIN marks a reading that gives no value; an unknown amount of memory does not refuse the
    // size.
    QTest::newRow("unknown") << INT_MIN << false;
}

void TestThumbSize::refusedWhenMemoryIsShort()
{
    QFETCH(int, halfOfNeed);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    App app;
    app.Show();
    app.state.progress.interval = 0;
    app.Add({Bytes(WritePicture(dir.filePath("a.png"), Qt::red)),
             Bytes(WritePicture(dir.filePath("b.png"), Qt::blue))});
    const ThumbId id = app.state.list[0].image;
    const qint64 key = app.state.thumbs.Pixmap(id).cacheKey();
    const QSize wanted(1024, 768);
    // Taken while the old thumbnails are still in place, because they stay in memory beside the
    // new ones until the swap.
    const std::size_t need = app.Controller().RebuildBytes(2, wanted);
    // Two 1024 x 768 thumbnails and the pool's look-ahead, and the old ones.
    QVERIFY(need >= 2 * 1024 * 768 * 4 + 2 * 100 * 75 * 4);
    app.state.availableMemory = [&]() -> std::optional<std::size_t> {
        if (halfOfNeed == INT_MIN)
            return std::nullopt;
        // For -1 the cast wraps round, and the unsigned sum wraps back to 2 * need - 2.
        return 2 * need + std::size_t(std::int64_t(halfOfNeed) * 2);
    };
    bool progressOpened = false;
    ProgressWatcher watcher(app, [&](ProgressWindow &) { progressOpened = true; });
    ApplySize(app, QStringLiteral("1024x768"));

    QCOMPARE(app.dialogs.refusals, refused ? QStringList{kNoMemory} : QStringList{});
    // A refusal comes before any progress window opens; an accepted size has to show one.
    QCOMPARE(progressOpened, !refused);
    QCOMPARE(app.state.thumbSize, refused ? QSize(100, 75) : wanted);
    QVERIFY(OneSize(app));
    // Refused means the very same pixmap as before, accepted means a new one.
    QCOMPARE(app.state.thumbs.Pixmap(app.state.list[0].image).cacheKey() == key, refused);
    QVERIFY(app.window.isEnabled());
}

void TestThumbSize::readMemAvailable_data()
{
    QTest::addColumn<QByteArray>("meminfo"); // empty: no such file
    QTest::addColumn<qint64>("bytes");       // -1: none
    // The figure is in kB and the result in bytes: 22721708 * 1024 is 23267028992, beyond a 32-bit
    // int, hence qint64. MemFree stands before the wanted line, so taking the first plausible
    // figure would fail.
    QTest::newRow("as the kernel writes it")
        << QByteArray("MemTotal:       24684160 kB\nMemFree:        14812228 kB\n"
                      "MemAvailable:   22721708 kB\nBuffers:          207376 kB\n")
        << qint64(22721708) * 1024;
    // MemFree must not stand in for the missing line; the result is no value.
    QTest::newRow("an old kernel without it")
        << QByteArray("MemTotal: 1024 kB\nMemFree: 512 kB\n") << qint64(-1);
    QTest::newRow("no file") << QByteArray() << qint64(-1);
}

void TestThumbSize::readMemAvailable()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(qint64, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath("meminfo");
    // For the empty row nothing is written, so the path names a file that does not exist.
    if (!meminfo.isEmpty())
        WriteText(path, meminfo);
    const std::optional<std::size_t> read = ReadMemAvailable(Bytes(path));
    // -1 in the table stands for no value, so has_value() must be false just for those rows.
    QCOMPARE(read.has_value(), bytes >= 0);
    if (read)
        QCOMPARE(qint64(*read), bytes);
    // The real one is there on Linux.
    QVERIFY(ReadMemAvailable().value_or(0) > 0);
}

QTEST_MAIN(TestThumbSize)
#include "tst_thumbsize.moc"
