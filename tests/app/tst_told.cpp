// The user is told what happened: a placeholder's tooltip names why there is no picture, a
// folder that cannot be read is named with the reason, and a size that is refused or
// cancelled says why and leaves the size field showing the size in force.

#include "appfixture.h"

#include "../fetch.h"
#include "app/progresswindow.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::test;

namespace {

// CRC-32 as PNG chunks use it, worked out bit by bit without a table. The register starts as all
// ones and is inverted at the end, so empty input gives 0.
std::uint32_t Crc32(const QByteArray &bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // The cast to an unsigned byte matters: where char is signed, a byte of 0x80 or more would
        // sign-extend and flip the upper 24 bits as well.
        crc ^= std::uint8_t(c);
        // Zero minus the low bit is a mask of all ones or all zeros, so the polynomial is mixed in
        // only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Stores the most significant byte first, as PNG does: 20000 becomes 00 00 4E 20. It overwrites in
// place, so at + 3 must already lie inside bytes.
void PutBig32(QByteArray &bytes, int at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + k] = char(value >> (24 - 8 * k));
}

// A real PNG whose header declares width x height, with a correct checksum.
QByteArray PngDeclaring(int width, int height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The pixel data stays that of this 4x4 image whatever the header declares, so a picture of
    // enormous declared size still takes only a few bytes on disk.
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(&buffer, "PNG");
    // Signature (8), then the IHDR chunk: length (4), type (4), width, height, ..., CRC.
    PutBig32(png, 16, std::uint32_t(width));
    PutBig32(png, 20, std::uint32_t(height));
    // The checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12, followed by the CRC at 29. It must be computed after both sizes are patched, or
    // the header would count as damaged.
    PutBig32(png, 29, Crc32(png.mid(12, 17)));
    return png;
}

// Hands the path back for use in an expression. The file is closed on return, so its content is
// complete for whoever opens it next.
QString WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Keeps the order of the list, so comparing two results checks the sequence of entries as well as
// their paths.
std::vector<std::string> Paths(const EntryList &list)
{
    std::vector<std::string> paths;
    for (const Entry &entry : list)
        paths.push_back(entry.path);
    return paths;
}

// A tooltip of one or two lines gives an empty string, which compares equal to the empty reason of
// the row with a real picture.
QString ThirdLine(const QString &tip)
{
    const QStringList lines = tip.split(QLatin1Char('\n'));
    return lines.size() > 2 ? lines[2] : QString();
}

// Goes through the field and the button as a user would, so the handling of the text in the field
// is tested along with the size itself.
void ApplySize(App &app, const QString &text)
{
    app.window.findChild<QLineEdit *>("sizeField")->setText(text);
    QTest::mouseClick(app.window.findChild<QPushButton *>("applySize"), Qt::LeftButton);
}

} // namespace

class TestTold : public QObject
{
    Q_OBJECT
private slots:
    void placeholderSaysWhy_data();
    void placeholderSaysWhy();
    void unreadableFolderIsNamed();
    void refusedSizeSaysWhy_data();
    void refusedSizeSaysWhy();
    void cancelledSizeShowsSizeInForce();
};

// The file name and the content are separate columns because either can be the cause: "a.txt" is
// refused with text inside, and so is "a.jpg" with the same text.
void TestTold::placeholderSaysWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // empty: a picture, no third line
    QTest::newRow("a picture") << "a.png"
                               << "picture" << QString();
    QTest::newRow("not a picture's name")
        << "a.txt"
        << "text" << QStringLiteral("Kein unterstütztes Bildformat");
    QTest::newRow("text named as a picture")
        << "a.jpg"
        << "text" << QStringLiteral("Kein unterstütztes Bildformat");
    QTest::newRow("cut short") << "a.png"
                               << "truncated"
                               << QStringLiteral("Datei beschädigt oder unvollständig");
    QTest::newRow("empty") << "a.png"
                           << "empty" << QStringLiteral("Datei beschädigt oder unvollständig");
    QTest::newRow("gone") << "a.png"
                          << "missing" << QStringLiteral("Datei existiert nicht mehr");
    QTest::newRow("too large") << "a.png"
                               << "huge" << QStringLiteral("Bild zu groß");
    QTest::newRow("not a regular file")
        << "a.png"
        << "fifo" << QStringLiteral("Datei nicht lesbar: keine gewöhnliche Datei oder Lesefehler");
    QTest::newRow("no permission")
        << "a.png"
        << "locked" << QStringLiteral("Datei nicht lesbar: keine Berechtigung");
}

void TestTold::placeholderSaysWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    if (kind == "locked" && ::geteuid() == 0)
        QSKIP("root reads a file without read permission");
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // "missing" has no branch, so nothing is written for it. "truncated" keeps 40 bytes: signature
    // and header chunk take 33, so the declared size is readable but the pixels are not. A FIFO
    // without a writer blocks a plain open for reading, so that row also shows that loading does
    // not hang.
    if (kind == "picture")
        WritePicture(path, Qt::red);
    else if (kind == "text")
        WriteText(path);
    else if (kind == "truncated")
        WriteBytes(path, PngDeclaring(4, 4).left(40));
    else if (kind == "empty")
        WriteBytes(path, {});
    else if (kind == "huge")
        WriteBytes(path, PngDeclaring(20000, 20000));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == "locked")
        QVERIFY(QFile::setPermissions(WritePicture(path, Qt::red), {}));
    App app;
    app.Show();
    app.Add({Bytes(path)});
    // A file that cannot be shown still gets an entry; the checks on index 0 below rely on it.
    QCOMPARE(app.state.list.Size(), 1L);
    const QString tip = app.Board()->ToolTipAt(app.Board()->ImageRect(0).center());
    QCOMPARE(tip.section(QLatin1Char('\n'), 0, 0), name);
    QCOMPARE(ThirdLine(tip), reason);
    // Ties the text to the picture: the placeholder is shown exactly when a reason is expected.
    QCOMPARE(app.state.list[0].image == kPlaceholderThumb, !reason.isEmpty());
}

void TestTold::unreadableFolderIsNamed()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    const std::vector<std::string> board = MakeLetters(dir, 2);
    app.Add(board);

    // Chosen in the dialog, gone before it is read: named, with the reason; nothing changes.
    const std::string gone = Bytes(dir.filePath("gone")) + '/';
    app.dialogs.folders = {gone, gone};
    QVERIFY(!app.Controller().AddFolder());
    app.Controller().LoadFolder();
    const QString told =
        QStringLiteral("Ordner „%1“ existiert nicht mehr").arg(QString::fromStdString(gone));
    // One refusal from each of the two calls, both naming the folder as it was given, with its
    // trailing slash.
    QCOMPARE(app.dialogs.refusals, (QStringList{told, told}));
    // LoadFolder must not have cleared the board before finding that the folder is gone.
    QCOMPARE(Paths(app.state.list), board);

    // Given as a path (a drop, the command line) without permission to read it: the
    // readable rest is added, then the folder is named.
    if (::geteuid() == 0)
        QSKIP("root reads a folder without read permission");
    app.dialogs.refusals.clear();
    QVERIFY(QDir(dir.path()).mkdir("locked"));
    QVERIFY(QFile::setPermissions(dir.filePath("locked"), QFileDevice::WriteOwner));
    const std::string loose = Bytes(WritePicture(dir.filePath("loose.png"), Qt::blue));
    // The locked folder comes first, so its failure must not keep the loose picture after it from
    // being added: 2 letters + 1 = 3 entries.
    app.Controller().AddFiles({Bytes(dir.filePath("locked")), loose}, std::nullopt);
    QCOMPARE(app.state.list.Size(), 3L);
    QCOMPARE(app.dialogs.refusals,
             QStringList{QStringLiteral("Ordner „%1“ nicht lesbar: keine Berechtigung")
                             .arg(dir.filePath("locked"))});
    // The permissions are given back before dir is destroyed, so that its clean-up can read the
    // folder.
    QFile::setPermissions(dir.filePath("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Text that is read as a size but refused is replaced by the size in force, 100x75. Text that
// gives no usable size, "abc" or "0x0", stays as typed and raises no message.
void TestTold::refusedSizeSaysWhy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("told"); // empty: nothing is said
    QTest::addColumn<QString>("field");
    const QString limits = QStringLiteral("Miniaturen können 1x1 bis 1024x1024 Pixel groß sein");
    QTest::newRow("far beyond the limit") << "20000x20000" << limits << "100x75";
    // The width is fine and the height is one above 1024, so each side must be checked by itself.
    QTest::newRow("just beyond") << "100x1025" << limits << "100x75";
    QTest::newRow("negative") << "-100x75" << limits << "100x75";
    QTest::newRow("no size typed yet") << "abc" << QString() << "abc";
    QTest::newRow("zero") << "0x0" << QString() << "0x0";
    QTest::newRow("applied") << "160x120" << QString() << "160x120";
}

void TestTold::refusedSizeSaysWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, told);
    QTemporaryDir dir;
    App app;
    app.Show();
    app.Add(MakeLetters(dir, 2));
    ApplySize(app, text);
    QCOMPARE(app.dialogs.refusals, told.isEmpty() ? QStringList{} : QStringList{told});
    QCOMPARE(app.window.findChild<QLineEdit *>("sizeField")->text(), FETCHED(QString, field));

    // The memory check: refused with its reason, the field back to the size in force.
    app.dialogs.refusals.clear();
    // Pretends that 1024 bytes are free. 1000x1000 is within the limits on the size, so only the
    // memory check can refuse it.
    app.state.availableMemory = [] { return std::optional<std::size_t>(1024); };
    ApplySize(app, QStringLiteral("1000x1000"));
    QCOMPARE(app.dialogs.refusals,
             QStringList{
                 QStringLiteral("Für Miniaturen dieser Größe reicht der Arbeitsspeicher nicht")});
    // The expected text is taken from the state because the size in force depends on the row:
    // 160x120 after "applied", 100x75 after the others.
    QCOMPARE(
        app.window.findChild<QLineEdit *>("sizeField")->text(),
        QStringLiteral("%1x%2").arg(app.state.thumbSize.width()).arg(app.state.thumbSize.height()));
}

void TestTold::cancelledSizeShowsSizeInForce()
{
    QTemporaryDir dir;
    App app;
    app.Show();
    app.state.progress.interval = 0;
    app.Add({Bytes(WriteSlowPicture(dir.filePath("slow.tga"))),
             Bytes(WritePicture(dir.filePath("b.png"), Qt::blue))});
    // ApplySize returns only when the resizing has ended, so the click on Cancel has to come from
    // a timer that fires while events are handled during it.
    QTimer cancel;
    cancel.setInterval(0);
    // The timer fires again and again, and open is null while no progress window is shown, so each
    // tick tests it first.
    QObject::connect(&cancel, &QTimer::timeout, &app.window, [&app] {
        if (ProgressWindow *progress = app.state.progress.open)
            QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
    });
    // Started only after the pictures are added, so that adding them is not what gets cancelled.
    cancel.start();
    ApplySize(app, QStringLiteral("300x200"));
    QCOMPARE(app.state.thumbSize, QSize(100, 75));
    QCOMPARE(app.window.findChild<QLineEdit *>("sizeField")->text(), QStringLiteral("100x75"));
    // Cancelling is the user's own choice and is not reported as a refusal.
    QVERIFY(app.dialogs.refusals.isEmpty());
}

QTEST_MAIN(TestTold)
#include "tst_told.moc"
