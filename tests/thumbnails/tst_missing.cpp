// Why a file gave no picture: each kind of bad file gives its own reason, through the path
// API, the descriptor API and the decode pool alike.
#include "../decode/fixtures.h"
#include "decode/missing.h"
#include "thumbnails/thumbnail.h"
#include "thumbnails/thumbnailpool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace tavrelo;

// Lets a Missing travel through QtTest's data table, which stores values as QVariant. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(tavrelo::Missing)

namespace {

const QSize kSize(100, 75);

// PNG stores its integers with the most significant byte first; shifting gives that on any
// machine. 20000 becomes 00 00 4E 20.
QByteArray Big32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// The length field counts the data without the four type bytes, while the checksum covers both.
// The argument must therefore hold at least the type: for "IEND" alone the length is 0.
QByteArray Chunk(const QByteArray &typeAndData)
{
    const auto *bytes = reinterpret_cast<const Bytef *>(typeAndData.constData());
    return Big32(quint32(typeAndData.size() - 4)) + typeAndData
           + Big32(quint32(crc32(0, bytes, uInt(typeAndData.size()))));
}

// A PNG whose header claims width x height, with a few bytes of pixel data.
QByteArray PngClaiming(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Eight bits a channel, RGB. At three bytes a pixel, 20000 x 20000 would take 1.2 GB.
    png += Chunk("IHDR" + Big32(width) + Big32(height) + QByteArray("\x08\x02\x00\x00\x00", 5));
    // Zero bytes are no valid zlib stream, so the expected TooLarge can come only from the size in
    // the header.
    png += Chunk("IDAT" + QByteArray(16, '\0'));
    return png + Chunk("IEND");
}

// A TGA header claiming 65535 x 65535 pixels of 24 bits, and a little data.
QByteArray HugeTga()
{
    QByteArray tga(18, '\0');
    tga[2] = 2;                                         // uncompressed true colour
    // Width and height are two bytes each, low byte first; with every byte 0xFF each is 65535.
    tga[12] = tga[13] = tga[14] = tga[15] = char(0xFF); // width, height
    tga[16] = 24;
    return tga + QByteArray(64, '\x7f');
}

// An empty array also succeeds, since 0 bytes written equals its size, and leaves an empty file
// behind.
bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each row of reasons() makes one file in a folder of its own and asks for its thumbnail directly
// and through a pool; both must name the same reason.
class TestMissing : public QObject
{
    Q_OBJECT
private slots:
    void reasons_data();
    void reasons();
    void notDecodedIsUnsupported();
};

void TestMissing::reasons_data()
{
    const QImage picture = fixtures::Quadrants(64, 48);
    const QByteArray jpeg = fixtures::Encode(picture, "JPG", 90);
    const QByteArray png = fixtures::Encode(picture, "PNG");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no file at all
    QTest::addColumn<bool>("unreadable");  // chmod 000
    QTest::addColumn<Missing>("want");
    QTest::newRow("picture") << "a.jpg" << jpeg << false << Missing::None;
    QTest::newRow("text") << "a.jpg" << QByteArray("this is a letter, not a picture\n") << false
                          << Missing::Unsupported;
    QTest::newRow("too short for any format")
        << "a.jpg" << QByteArray("P6\n2 2") << false << Missing::Unsupported;
    // Empty but not null, so reasons() does create the file. The "vanished" row passes a null
    // array instead, and no file is made.
    QTest::newRow("empty") << "a.jpg" << QByteArray("") << false << Missing::Damaged;
    QTest::newRow("JPEG cut in its header")
        << "a.jpg" << jpeg.left(200) << false << Missing::Damaged;
    // The signature takes 8 bytes and the header chunk 25, so 40 bytes keep the picture's size and
    // seven bytes of the next chunk.
    QTest::newRow("PNG cut after its header")
        << "a.png" << png.left(40) << false << Missing::Damaged;
    QTest::newRow("PNG claiming 20000 x 20000")
        << "a.png" << PngClaiming(20000, 20000) << false << Missing::TooLarge;
    QTest::newRow("TGA claiming 65535 x 65535")
        << "a.tga" << HugeTga() << false << Missing::TooLarge;
    QTest::newRow("vanished") << "a.jpg" << QByteArray() << false << Missing::Vanished;
    if (::geteuid() != 0) // root reads it anyway
        QTest::newRow("permission") << "a.jpg" << jpeg << true << Missing::Permission;
}

void TestMissing::reasons()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unreadable);
    QFETCH(Missing, want);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!bytes.isNull())
        QVERIFY(Write(path, bytes));
    // Done after writing, because the file could not be opened for writing any more.
    if (unreadable)
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    const std::string file = QFile::encodeName(path).toStdString();

    // Starts with a reason that no row expects, so a call that leaves it unset fails the test.
    Missing why = Missing::DecoderFailure;
    FileBuffer buffer;
    const QImage thumbnail = LoadThumbnail(file, kSize, qRgb(0, 0, 0), buffer, nullptr, &why);
    QCOMPARE(MissingName(why), MissingName(want));
    // A picture comes back exactly when there is no reason.
    QCOMPARE(thumbnail.isNull(), want != Missing::None);

    // The same through the pool, which carries it in its result.
    ThumbnailPool pool(1);
    // The true beside the path is what notDecodedIsUnsupported() turns to false.
    pool.Start({{file, true}}, kSize, qRgb(0, 0, 0));
    const ThumbnailResult result = pool.TakeWithin(30000);
    QCOMPARE(MissingName(result.missing), MissingName(want));
    QCOMPARE(result.status, want == Missing::None ? ThumbnailResult::Status::Picture
                                                  : ThumbnailResult::Status::NoPicture);
}

// The file holds a complete PNG, so its contents cannot explain the missing picture: with false
// beside its path the pool must report Unsupported, and neither Damaged nor Vanished.
void TestMissing::notDecodedIsUnsupported()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QVERIFY(Write(path, fixtures::Encode(fixtures::Quadrants(8, 8), "PNG")));
    ThumbnailPool pool(1);
    pool.Start({{QFile::encodeName(path).toStdString(), false}}, kSize, qRgb(0, 0, 0));
    const ThumbnailResult result = pool.TakeWithin(30000);
    QCOMPARE(result.status, ThumbnailResult::Status::NoPicture);
    QCOMPARE(MissingName(result.missing), MissingName(Missing::Unsupported));
}

QTEST_GUILESS_MAIN(TestMissing)
#include "tst_missing.moc"
