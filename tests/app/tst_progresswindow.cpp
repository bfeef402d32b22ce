// The progress window: its look, its throttle, and cancelling a real folder load, also while
// a slow file decodes.

#include "appfixture.h"

#include "app/progresswindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using namespace tavrelo;
using namespace tavrelo::test;

class TestProgressWindow : public QObject
{
    Q_OBJECT
private slots:
    void layoutAndThrottle();
    void emptyOperation();
    void cancelKeepsWhatWasAdded();
    void escapeCancels();
    void liveWhileAFileDecodes_data();
    void liveWhileAFileDecodes();
};

void TestProgressWindow::layoutAndThrottle()
{
    App app;
    app.Show();
    app.state.progress.interval = 1000000; // after the first refresh, none is due
    app.state.progress.nextUpdate = 0;
    {
        auto progress = app.Controller().OpenProgress(3, QStringLiteral("Dateien einfügen"));
        QCOMPARE(progress->windowTitle(), QStringLiteral("Dateien einfügen"));
        QCOMPARE(progress->Client()->size(), QSize(220, 55));
        QVERIFY(!(progress->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(progress->Bar()->geometry(), QRect(5, 5, 210, 20));
        QCOMPARE(progress->Counter()->geometry(), QRect(5, 32, 90, 15));
        QCOMPARE(progress->CancelButton()->geometry(), QRect(100, 30, 115, 20));
        QCOMPARE(progress->CancelButton()->text(), QStringLiteral("Abbrechen"));
        QVERIFY(progress->Counter()->alignment() & Qt::AlignRight);
        QVERIFY(progress->isVisible());
        QVERIFY(progress->isEnabled());
        QVERIFY(!app.window.isEnabled());
        const QPoint offset =
            progress->frameGeometry().center() - app.window.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 3, "centred over the main window");

        // Open shows 0 / 3 at once; the steps that follow are within the interval.
        QCOMPARE(progress->Counter()->text(), QStringLiteral("0 / 3"));
        QCOMPARE(progress->Bar()->value(), 0);
        for (long i = 1; i <= 3; ++i)
            QVERIFY(progress->Step(i));
        QCOMPARE(progress->Counter()->text(), QStringLiteral("0 / 3"));

        // A due step shows the count.
        app.state.progress.nextUpdate = 0;
        QVERIFY(progress->Step(2));
        QCOMPARE(progress->Counter()->text(), QStringLiteral("2 / 3"));
        QCOMPARE(progress->Bar()->value(), 2);

        // The window has no close box, and a close request does not end it.
        progress->close();
        QVERIFY(progress->isVisible());
        progress->Close();
        QVERIFY(!progress->isVisible());
        QVERIFY(!progress->Step(3));
        QVERIFY(app.window.isEnabled());
    }
    QVERIFY(app.window.isEnabled());
    QTRY_VERIFY(app.window.isActiveWindow());
}

void TestProgressWindow::emptyOperation()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.dialogs.folders = {QFile::encodeName(dir.path()).toStdString() + '/'};
    QVERIFY(app.Controller().AddFolder());
    QVERIFY(app.state.list.Empty());
    QVERIFY(app.window.isEnabled());
}

void TestProgressWindow::cancelKeepsWhatWasAdded()
{
    QTemporaryDir dir;
    for (int i = 0; i < 40; ++i)
        WriteText(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
    App app;
    app.Show();
    app.state.progress.interval = 0; // every step refreshes and handles events
    app.dialogs.folders = {QFile::encodeName(dir.path()).toStdString() + '/'};

    // Runs at every refresh, i.e. inside the operation.
    QString title;
    bool windowDisabled = false;
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, &app.window, [&] {
        ProgressWindow *progress = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *candidate = qobject_cast<ProgressWindow *>(widget);
            if (candidate && candidate->IsOpen())
                progress = candidate;
        }
        if (!progress)
            return;
        title = progress->windowTitle();
        windowDisabled = !app.window.isEnabled();
        if (progress->Counter()->text() == QStringLiteral("5 / 40")) {
            QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
            watcher.stop();
        }
    });
    watcher.start();
    QTest::mouseClick(app.window.findChild<QPushButton *>("loadFolder"), Qt::LeftButton);
    watcher.stop();

    QCOMPARE(title, QStringLiteral("Ordner einfügen"));
    QVERIFY(windowDisabled);
    // The click is handled at the refresh of step 5, which stops the loop.
    QCOMPARE(app.state.list.Size(), 5L);
    QCOMPARE(app.state.list.CursorIndex(), 4L);
    QVERIFY(app.window.isEnabled());
    QVERIFY(app.window.isVisible());
    QTRY_VERIFY(app.window.isActiveWindow());
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *progress = qobject_cast<ProgressWindow *>(widget))
            QVERIFY(!progress->isVisible());
    }
    // Afterwards closing works again.
    QVERIFY(app.window.close());
}

void TestProgressWindow::escapeCancels()
{
    App app;
    app.Show();
    app.state.progress.interval = 1000000;
    app.state.progress.nextUpdate = 0;
    auto progress = app.Controller().OpenProgress(3, QStringLiteral("Dateien einfügen"));
    QVERIFY(progress->Step(1));
    // Keys other than a plain Escape do not cancel.
    QTest::keyClick(progress.get(), Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(progress.get(), Qt::Key_Return);
    app.state.progress.nextUpdate = 0;
    QVERIFY(progress->Step(2));
    QTest::keyClick(progress.get(), Qt::Key_Escape);
    app.state.progress.nextUpdate = 0;
    QVERIFY(!progress->Step(3));
    QVERIFY(!progress->isVisible());
    QVERIFY(app.window.isEnabled());
}

namespace {
enum class Action { Click, Escape, CloseRequest, Resize };
} // namespace

void TestProgressWindow::liveWhileAFileDecodes_data()
{
    QTest::addColumn<Action>("action");
    QTest::newRow("Abbrechen") << Action::Click;
    QTest::newRow("Escape") << Action::Escape;
    QTest::newRow("close request on the main window") << Action::CloseRequest;
    QTest::newRow("resize, then Abbrechen") << Action::Resize;
}

void TestProgressWindow::liveWhileAFileDecodes()
{
    QFETCH(Action, action);
    QTemporaryDir dir;
    WritePicture(dir.filePath("a.png"), Qt::red);
    WriteSlowPicture(dir.filePath("b.tga"));
    for (const char *name : {"c.png", "d.png", "e.png"})
        WritePicture(dir.filePath(name), Qt::blue);
    App app;
    app.Show();
    app.state.progress.interval = 0; // every step and every wait refreshes
    app.dialogs.folders = {Bytes(dir.path()) + '/'};

    // "1 / 5" shown again means the window refreshed while b.tga was still decoding: the
    // action comes then, and must end the operation without waiting for that file.
    int refreshesAtOne = 0;
    bool resized = false;
    QTimer watcher;
    watcher.setInterval(0);
    connect(&watcher, &QTimer::timeout, &app.window, [&] {
        ProgressWindow *progress = app.state.progress.open;
        if (!progress || progress->Counter()->text() != QStringLiteral("1 / 5"))
            return;
        ++refreshesAtOne;
        if (refreshesAtOne == 2 && action == Action::Resize) {
            app.window.resize(700, 400);
        } else if (refreshesAtOne == 2 && action == Action::Escape) {
            QTest::keyClick(progress, Qt::Key_Escape);
        } else if (refreshesAtOne == 2 && action == Action::CloseRequest) {
            QVERIFY(!app.window.close()); // not now, but once the operation has returned
        } else if (refreshesAtOne >= 2 && (action == Action::Click || resized)) {
            QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
        } else if (action == Action::Resize && refreshesAtOne > 2) {
            // Handled during the load: the board already follows the new size.
            resized = app.Board()->geometry() == QRect(5, 5, 690, 365);
        }
    });
    watcher.start();
    app.Controller().LoadFolder();
    watcher.stop();

    QCOMPARE(app.state.list.Size(), 1L);
    QCOMPARE(app.state.thumbs.Count(), std::size_t(1));
    QVERIFY(!app.state.progress.open);
    QCOMPARE(resized, action == Action::Resize);
    if (action == Action::CloseRequest) {
        QTRY_VERIFY(!app.window.isVisible());
    } else {
        QVERIFY(app.window.isEnabled());
        QVERIFY(app.window.isVisible());
    }
}

QTEST_MAIN(TestProgressWindow)
#include "tst_progresswindow.moc"
