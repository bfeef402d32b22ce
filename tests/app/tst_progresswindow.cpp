// The progress window: its look, its throttle, and cancelling a real folder load.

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
    bool closeRefused = false;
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
            closeRefused = !app.window.close() && app.window.isVisible();
            QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
            watcher.stop();
        }
    });
    watcher.start();
    QTest::mouseClick(app.window.findChild<QPushButton *>("loadFolder"), Qt::LeftButton);
    watcher.stop();

    QCOMPARE(title, QStringLiteral("Ordner einfügen"));
    QVERIFY(windowDisabled);
    QVERIFY(closeRefused);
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

QTEST_MAIN(TestProgressWindow)
#include "tst_progresswindow.moc"
