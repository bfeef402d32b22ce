// The larger view in the real window, on the offscreen platform (also run at
// QT_SCALE_FACTOR=2): opening by Return and by double click, stepping, moves with their undo,
// the way back to the board, the caption, the pictures it holds and how it draws them.
#include "appfixture.h"

#include "app/largerview.h"

#include <QPainter>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <map>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

constexpr QRgb kBorder = qRgb(0, 255, 0);
constexpr QRgb kInside = qRgb(128, 128, 128);

// A 2:3 portrait, grey with a one-pixel green border.
QString WritePortrait(const QString &path, QSize size = QSize(600, 900))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(kInside);
    QPainter painter(&image);
    painter.setPen(QColor(kBorder));
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    painter.end();
    if (!image.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

LargerView *ViewOf(App &app)
{
    return app.window.findChild<LargerView *>();
}

// Keys in the view as written: "Right", "C+Right" (Ctrl), "CS+Z", "Wheel+" (a notch back),
// "Wheel-" (a notch forward).
void Press(LargerView *view, const QString &keys)
{
    static const std::map<QString, Qt::Key> names = {
        {"Left", Qt::Key_Left},     {"Right", Qt::Key_Right},   {"Home", Qt::Key_Home},
        {"End", Qt::Key_End},       {"Z", Qt::Key_Z},           {"Y", Qt::Key_Y},
        {"Escape", Qt::Key_Escape}, {"Return", Qt::Key_Return}, {"Up", Qt::Key_Up},
        {"Delete", Qt::Key_Delete}};
    for (const QString &word : keys.split(' ', Qt::SkipEmptyParts)) {
        if (word.startsWith("Wheel")) {
            const QPoint at = view->rect().center();
            const int notch = word.endsWith('+') ? 120 : -120;
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view, &wheel);
            continue;
        }
        const QStringList parts = word.split('+');
        Qt::KeyboardModifiers modifiers;
        if (parts.size() == 2) {
            if (parts[0].contains('C'))
                modifiers |= Qt::ControlModifier;
            if (parts[0].contains('S'))
                modifiers |= Qt::ShiftModifier;
        }
        QVERIFY2(names.count(parts.back()), qPrintable(parts.back()));
        QTest::keyClick(view, names.at(parts.back()), modifiers);
    }
}

QString Highlighted(const EntryList &list)
{
    QString s;
    for (const Entry &entry : list) {
        if (IsHighlighted(entry.state))
            s += QString::fromStdString(FilePart(entry.path)).left(1);
    }
    return s;
}

} // namespace

class TestLargerView : public QObject
{
    Q_OBJECT
private slots:
    void opens_data();
    void opens();
    void steps_data();
    void steps();
    void movesAreUndoSteps();
    void backToTheBoard_data();
    void backToTheBoard();
    void fullPictureKeepsItsProportions();
    void holdsAtMostThree();
    void entriesGoneMeanwhile();
};

void TestLargerView::opens_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Return") << "Return";
    QTest::newRow("double click") << "double click";
    QTest::newRow("Enter on the keypad") << "Enter";
}

// The first press of a double click keeps its click effect (C alone highlighted); the
// second opens. Return opens the keyboard cursor's entry.
void TestLargerView::opens()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    App app;
    app.Show();
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    app.Add(MakeLetters(dir, 6));
    LargerView *view = ViewOf(app);
    QVERIFY(view && !view->IsOpen() && !view->isVisible());
    QTest::mouseClick(app.Viewport(), Qt::LeftButton, {}, app.Board()->ImageRect(0).center());
    QCOMPARE(Highlighted(app.state.list), QStringLiteral("A"));
    const QPoint onC = app.Board()->ImageRect(2).center();
    if (how == "double click") {
        QTest::mouseDClick(app.Viewport(), Qt::LeftButton, {}, onC);
    } else {
        QTest::keyClick(app.Board(), Qt::Key_Right);
        QTest::keyClick(app.Board(), Qt::Key_Right);
        QTest::keyClick(app.Board(), how == "Return" ? Qt::Key_Return : Qt::Key_Enter,
                        how == "Return" ? Qt::NoModifier : Qt::KeypadModifier);
    }
    QVERIFY(view->IsOpen());
    QCOMPARE(view->Shown(), 2L);
    QCOMPARE(Highlighted(app.state.list), QStringLiteral("C"));
    QCOMPARE(view->geometry(), app.window.rect());
    QTRY_VERIFY(view->hasFocus());
    QCOMPARE(view->FileCaption(), QStringLiteral("C.png"));
    QCOMPARE(view->PlaceCaption(), QStringLiteral("3 / 6"));
    // A helper waits on standby while the view is open, and ends when it closes.
    QTRY_VERIFY(!app.state.pool.HelperPids().empty());
    QTRY_VERIFY(view->ShowsFullPicture());
    app.window.resize(700, 400);
    QTRY_COMPARE(view->geometry(), QRect(0, 0, 700, 400)); // it follows the window
    Press(view, "Escape");
    QTRY_VERIFY(app.state.pool.HelperPids().empty());
}

void TestLargerView::steps_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("place");
    QTest::newRow("right twice") << "Right Right" << 4 << "5 / 6";
    QTest::newRow("left") << "Left" << 1 << "2 / 6";
    QTest::newRow("home") << "Home" << 0 << "1 / 6";
    QTest::newRow("end") << "End" << 5 << "6 / 6";
    QTest::newRow("no step past the end") << "End Right Right" << 5 << "6 / 6";
    QTest::newRow("no step before the start") << "Home Left" << 0 << "1 / 6";
    QTest::newRow("wheel forward") << "Wheel-" << 3 << "4 / 6";
    QTest::newRow("wheel back twice") << "Wheel+ Wheel+" << 0 << "1 / 6";
    QTest::newRow("keys the view has no row for do nothing") << "Up Delete" << 2 << "3 / 6";
}

// Steps go through the board's order and change nothing in it; the shown photo is the one
// highlighted, as after the board's own cursor keys.
void TestLargerView::steps()
{
    QFETCH(QString, keys);
    QFETCH(int, shown);
    QFETCH(QString, place);
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    LargerView *view = ViewOf(app);
    view->Open(2);
    Press(view, keys);
    QVERIFY(view->IsOpen());
    QCOMPARE(view->Shown(), long(shown));
    QCOMPARE(view->PlaceCaption(), place);
    QCOMPARE(view->FileCaption(), QString(QChar('A' + shown)) + ".png");
    QCOMPARE(Letters(app.state.list), QStringLiteral("ABCDEF"));
    QCOMPARE(Highlighted(app.state.list), QString(QChar('A' + shown)));
    QCOMPARE(app.state.list.Size(), 6L);
}

// Ctrl+arrows move the shown photo as the board's Ctrl+arrows do, one undo step each; the
// view keeps showing it, also when the history moves it back.
void TestLargerView::movesAreUndoSteps()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 6));
    LargerView *view = ViewOf(app);
    view->Open(2);
    Press(view, "C+Right");
    QCOMPARE(Letters(app.state.list), QStringLiteral("ABDCEF"));
    QCOMPARE(view->Shown(), 3L);
    QCOMPARE(view->FileCaption(), QStringLiteral("C.png"));
    QCOMPARE(view->PlaceCaption(), QStringLiteral("4 / 6"));
    Press(view, "C+Home");
    QCOMPARE(Letters(app.state.list), QStringLiteral("CABDEF"));
    QCOMPARE(view->Shown(), 0L);
    Press(view, "C+Left"); // nowhere to go
    QCOMPARE(Letters(app.state.list), QStringLiteral("CABDEF"));
    Press(view, "Right C+End");
    QCOMPARE(Letters(app.state.list), QStringLiteral("CBDEFA"));
    QCOMPARE(view->FileCaption(), QStringLiteral("A.png"));
    QCOMPARE(view->PlaceCaption(), QStringLiteral("6 / 6"));

    Press(view, "C+Z");
    QCOMPARE(Letters(app.state.list), QStringLiteral("CABDEF"));
    QCOMPARE(view->FileCaption(), QStringLiteral("A.png")); // followed to its old place
    QCOMPARE(view->Shown(), 1L);
    Press(view, "CS+Z");
    QCOMPARE(Letters(app.state.list), QStringLiteral("CBDEFA"));
    QCOMPARE(view->Shown(), 5L);
    Press(view, "C+Left"); // whatever the history left highlighted, the shown photo moves
    QCOMPARE(Letters(app.state.list), QStringLiteral("CBDEAF"));
    QCOMPARE(Highlighted(app.state.list), QStringLiteral("A"));
    Press(view, "C+Z Escape");
    // On the board, the same history: three moves, three undo steps.
    QTest::keyClick(app.Board(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Letters(app.state.list), QStringLiteral("CABDEF"));
    QTest::keyClick(app.Board(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Letters(app.state.list), QStringLiteral("ABDCEF"));
    QTest::keyClick(app.Board(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Letters(app.state.list), QStringLiteral("ABCDEF"));
}

void TestLargerView::backToTheBoard_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("Return") << "Return";
    QTest::newRow("double click") << "double click";
}

// Back on the board, the keyboard cursor stands on the photo last shown, in view, with the
// focus on the board; nothing of the view's pictures is kept.
void TestLargerView::backToTheBoard()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    App app;
    app.Show();
    app.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&app.window));
    app.Add(MakeLetters(dir, 6));
    app.window.resize(300, 200); // one column: the last entries are out of view
    LargerView *view = ViewOf(app);
    QSignalSpy closed(view, &LargerView::Closed);
    view->Open(1);
    Press(view, "Right Right Right");
    if (how == "double click")
        QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    else
        Press(view, how);
    QVERIFY(!view->IsOpen());
    QVERIFY(!view->isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.front().front().value<long>(), 4L);
    QCOMPARE(app.state.focus, 4L);
    QTRY_VERIFY(app.Board()->hasFocus());
    QVERIFY(app.Board()->viewport()->rect().contains(app.Board()->ImageRect(4)));
    QCOMPARE(view->HeldPictures(), 0);
    QTRY_COMPARE(app.state.pool.Tickets(), std::size_t(0));
    // The board's keys work on from there.
    QTest::keyClick(app.Board(), Qt::Key_Left);
    QCOMPARE(app.state.focus, 3L);
}

// The thumbnail shows at once, scaled to fit; the full picture, decoded at the picture area's
// size in device pixels, replaces it and is drawn pixel for pixel, centred, in its own
// proportions.
void TestLargerView::fullPictureKeepsItsProportions()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.window.resize(600, 400);
    QTRY_COMPARE(app.window.size(), QSize(600, 400));
    app.Add({Bytes(WritePortrait(dir.filePath("portrait.png")))});
    LargerView *view = ViewOf(app);
    view->Open(0);
    const qreal ratio = view->devicePixelRatioF();
    const QSize area(view->width(), view->height() - LargerView::kCaptionHeight);
    QCOMPARE(view->RequestSize(),
             QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
    // At once: the thumbnail, scaled up, centred.
    QVERIFY(!view->ShowsFullPicture());
    const QRectF early = view->PictureRect();
    QVERIFY2(early.height() > app.state.thumbSize.height(),
             qPrintable(QString::number(early.height())));
    QVERIFY(view->grab().toImage().pixel((early.center() * ratio).toPoint())
            != view->Background().rgb());

    QTRY_VERIFY(view->ShowsFullPicture());
    // Decoded at device resolution: the portrait's height is the area's in device pixels.
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
        QCOMPARE(ratio, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    QCOMPARE(qRound(view->PictureRect().height() * ratio), view->RequestSize().height());
    const QRectF rect = view->PictureRect();
    // Fitted: the full height of the area, 2:3, centred on whole device pixels.
    QVERIFY2(std::abs(rect.height() - area.height()) <= 1,
             qPrintable(QString::number(rect.height())));
    QVERIFY2(std::abs(rect.width() * 3 - rect.height() * 2) <= 3,
             qPrintable(QStringLiteral("%1 x %2").arg(rect.width()).arg(rect.height())));
    QVERIFY(std::abs((rect.left() + rect.right()) / 2 - area.width() / 2.0) <= 1);
    for (const qreal edge : {rect.left() * ratio, rect.top() * ratio}) // whole device pixels
        QVERIFY(std::abs(edge - std::round(edge)) < 1e-6);
    const QRect device((rect.topLeft() * ratio).toPoint(), (rect.size() * ratio).toSize());

    const QImage shot = view->grab().toImage();
    QCOMPARE(shot.size(), QSize(qRound(view->width() * ratio), qRound(view->height() * ratio)));
    const int midY = device.center().y();
    QCOMPARE(shot.pixel(device.left() - 1, midY), view->Background().rgb());
    QCOMPARE(shot.pixel(device.right() + 1, midY), view->Background().rgb());
    QVERIFY(Near(shot.pixel(device.center()), QColor(kInside), 2));
    // The border, shrunk by area averaging, tints the outermost device pixel only.
    QVERIFY(!Near(shot.pixel(device.left(), midY), QColor(kInside), 8));
    QVERIFY(Near(shot.pixel(device.left() + 2, midY), QColor(kInside), 2));
}

// Stepping finds the neighbour decoded ahead; never more than three full pictures are held,
// counting those still in the pool.
void TestLargerView::holdsAtMostThree()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i)
        paths.push_back(
            Bytes(WritePicture(dir.filePath(QStringLiteral("p%1.png").arg(i)),
                               QColor::fromHsv(i * 40, 200, 200), "PNG", QSize(300, 200))));
    app.Add(paths);
    LargerView *view = ViewOf(app);
    view->Open(0);
    for (int i = 0; i < 7; ++i) {
        // The shown one and the one ahead (and behind, past the first).
        QTRY_COMPARE(view->HeldPictures(), i == 0 ? 2 : 3);
        QCOMPARE(app.state.pool.Tickets(), std::size_t(0));
        Press(view, "Right");
        QVERIFY2(view->ShowsFullPicture(), "the neighbour was not decoded ahead");
        QVERIFY(view->HeldPictures() + int(app.state.pool.Tickets()) <= 3);
    }
    // Turning back: the one behind is ready too.
    QTRY_COMPARE(view->HeldPictures(), 2);
    Press(view, "Left");
    QVERIFY(view->ShowsFullPicture());
    QVERIFY(view->HeldPictures() + int(app.state.pool.Tickets()) <= 3);
}

// An undo that takes the shown entry off the board: the view shows what stands there now,
// and nothing decoded for the removed entries is kept.
void TestLargerView::entriesGoneMeanwhile()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::vector<std::string> letters = MakeLetters(dir, 6);
    app.Add({letters.begin(), letters.begin() + 3});
    app.Add({letters.begin() + 3, letters.end()});
    QCOMPARE(Letters(app.state.list), QStringLiteral("ABCDEF"));
    LargerView *view = ViewOf(app);
    view->Open(4);
    Press(view, "C+Z"); // the second addition leaves the board
    QCOMPARE(Letters(app.state.list), QStringLiteral("ABC"));
    QVERIFY(view->IsOpen());
    QCOMPARE(view->Shown(), 2L);
    QCOMPARE(view->PlaceCaption(), QStringLiteral("3 / 3"));
    QTRY_VERIFY(view->ShowsFullPicture());
    QTRY_COMPARE(view->HeldPictures(), 2); // C and B, nothing of E or F
    QCOMPARE(app.state.pool.Tickets(), std::size_t(0));
    view->grab(); // paints without the removed entries
}

QTEST_MAIN(TestLargerView)
#include "tst_largerview.moc"
