// The desktop's shared thumbnail cache: names byte for byte as GLib makes them, entries of
// other programs read, stale and damaged ones replaced, new ones written as the standard asks
// and moved along with renames. Every test has its own HOME and XDG_CACHE_HOME.
#include "../decode/fixtures.h"
#include "base/uri.h"
#include "thumbnails/thumbcache.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

using namespace tavrelo;

namespace {

// These pictures are small, and cheap to decode: entries for them are written only when asked.
constexpr auto kEveryEntry = ThumbnailCache::Writes::Always;

// Opaque, like the two colours below, because pixel() returns a full alpha for pictures without
// transparency. It differs from both, so a result showing only background matches neither.
constexpr QRgb kBackground = 0xFF808080;
constexpr QRgb kFileColour = 0xFFC83214;  // what the real file shows
// The same colour is spelled #14C832 in lookup(), where ImageMagick makes the entry; change both
// together.
constexpr QRgb kEntryColour = 0xFF14C832; // what a planted entry shows

std::string Bytes(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

// The reverse of Bytes(). It also serves for URIs, which are plain ASCII once escaped.
QString Text(const std::string &bytes)
{
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Replaces whatever the file held and gives it a new modification time, which
// renamedFileServedFromItsEntry() has to undo.
bool WriteFile(const std::string &path, const QByteArray &bytes)
{
    QFile file(Text(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whole seconds, the unit in which entries record Thumb::MTime; -1 if the file cannot be examined.
std::int64_t MTime(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

QImage Solid(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A cache entry as another program would write it, through Qt's own PNG writer.
QByteArray Entry(QSize size, const QString &uri, std::int64_t mtime)
{
    // Qt's writer stores the image's texts as PNG text chunks, so they must be set before
    // encoding. The colour shows later whether a thumbnail came from this entry.
    QImage image = Solid(size, kEntryColour);
    image.setText(QStringLiteral("Thumb::URI"), uri);
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    return fixtures::Encode(image, "PNG");
}

// A missing or unreadable entry gives a null image with empty texts, so the comparisons that
// follow fail.
QImage ReadEntry(const std::string &path)
{
    QImageReader reader(Text(path), "png");
    return reader.read();
}

// Keeps the permission bits and drops the file type. A missing path gives 0, which matches neither
// 0600 nor 0700.
mode_t Mode(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray Big32(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray Deflated(const QByteArray &text)
{
    QByteArray out = qCompress(text);
    return out.mid(4); // qCompress puts the length in front of the zlib stream
}

// png with a chunk of type holding data inserted right after its header.
QByteArray WithChunk(const QByteArray &png, const QByteArray &type, const QByteArray &data)
{
    // The checksum covers type and data together, while the length in front counts the data alone.
    const QByteArray typeAndData = type + data;
    const auto *bytes = reinterpret_cast<const Bytef *>(typeAndData.constData());
    const QByteArray chunk = Big32(quint32(data.size())) + typeAndData
                             + Big32(quint32(crc32(0, bytes, uInt(typeAndData.size()))));
    // The signature takes 8 bytes and the header chunk 25: length 4, type 4, data 13, checksum 4.
    // PNG wants the header first, so offset 33 is the earliest place for another chunk.
    return png.left(8 + 25) + chunk + png.mid(8 + 25);
}

} // namespace

// The tests plant or store entries in a cache folder made for them, then look at the thumbnail
// returned and at the files left on disk. Colours tell where a picture came from, and the PNG
// texts tell which file an entry belongs to.
class TestThumbCache : public QObject
{
    Q_OBJECT

private:
    // Holds the folders of all tests and is removed with the test object.
    QTemporaryDir m_dir;
    std::string m_photos; // folder of the pictures, outside the cache
    std::string m_root;   // the cache folder
    // Passed to every LoadThumbnail() call here, so one buffer is used again from test to test.
    FileBuffer m_buffer;

    // A fresh 400 x 300 picture file (a different mtime each call).
    std::string MakePhoto(const QString &name)
    {
        // The contents are PNG whatever the name says. At 4:3 the picture fills a 100 x 75 cell
        // and a 128 x 96 entry without rounding. An empty string means that writing failed.
        const std::string path = m_photos + '/' + Bytes(name);
        if (!WriteFile(path, fixtures::Encode(Solid(QSize(400, 300), kFileColour), "PNG")))
            return {};
        return path;
    }

private slots:
    // QtTest calls this before each test function and each data row, so no row sees another's
    // entries. The cache folder itself is not created, which lets store() check the modes that the
    // cache gives it.
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString base =
            m_dir.filePath(QString::number(QRandomGenerator::global()->generate()));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/home")));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/photos")));
        qputenv("HOME", QFile::encodeName(base + QStringLiteral("/home")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(base + QStringLiteral("/cache")));
        m_photos = Bytes(base + QStringLiteral("/photos"));
        // Read only after both variables are set, since the result depends on them.
        m_root = ThumbnailCache::DefaultRoot();
        QCOMPARE(Text(m_root), base + QStringLiteral("/cache/thumbnails"));
    }

    // Removing the variable affects this test alone, because init() sets it again before the next.
    void defaultRootFallsBackToHome()
    {
        qunsetenv("XDG_CACHE_HOME");
        QCOMPARE(ThumbnailCache::DefaultRoot(),
                 qgetenv("HOME").toStdString() + "/.cache/thumbnails");
    }

    void namesAsGlib_data()
    {
        // Paths are bytes, not QString, because a file name need not be valid UTF-8: the lone \xe4
        // below would not survive the conversion.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("uri");
        QTest::addColumn<QByteArray>("md5");
        // Expected values are what GLib 2.74's g_filename_to_uri gives.
        QTest::newRow("bracket, plus, space, byte not UTF-8")
            << QByteArray("/home/u/Fotos/Urlaub (2) +1 \xe4.jpg")
            << QByteArray("file:///home/u/Fotos/Urlaub%20(2)%20+1%20%E4.jpg")
            << QByteArray("97516aeb6ecd894303df71ac498dc4cb");
        QTest::newRow("sub-delimiters kept, semicolon and gen-delimiters escaped")
            << QByteArray("/a;b=c&d$e,f:g@h!i*j'k~l#m%n?o[p].jpg")
            << QByteArray("file:///a%3Bb=c&d$e,f:g@h!i*j'k~l%23m%25n%3Fo%5Bp%5D.jpg")
            << QByteArray("a10efe545258b8a714f7954764ac9192");
        // GLib leaves the byte 7F as it is but escapes 01, so the expected URI holds a raw control
        // byte.
        QTest::newRow("UTF-8 and control bytes")
            << QByteArray("/x/\xc3\xa4\x7f\x01.png") << QByteArray("file:///x/%C3%A4%7F%01.png")
            << QByteArray("f88cab0c6d65fea1aa57d2478346dcf8");
    }

    void namesAsGlib()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, uri);
        QFETCH(QByteArray, md5);
        QCOMPARE(QByteArray::fromStdString(FileUri(path.toStdString())), uri);
        // The root need not exist, as only a path is asked for. Bucket 1 is the folder "large".
        const ThumbnailCache cache("/c");
        QCOMPARE(cache.EntryPath(path.toStdString(), 1), "/c/large/" + md5.toStdString() + ".png");
    }

    // One planted entry, then a load: served from it, or decoded and the entry replaced.
    void lookup_data()
    {
        QTest::addColumn<QString>("plant"); // how the entry is made
        QTest::addColumn<int>("bucket");
        QTest::addColumn<QSize>("entrySize");
        QTest::addColumn<bool>("served");
        QTest::newRow("valid entry") << "valid" << 0 << QSize(128, 96) << true;
        // The search must go on past the smallest bucket that would do: buckets 0 and 1 are empty
        // here.
        QTest::newRow("valid entry in a larger bucket") << "valid" << 2 << QSize(400, 300) << true;
        QTest::newRow("stale mtime") << "stale" << 0 << QSize(128, 96) << false;
        QTest::newRow("wrong URI") << "wrongUri" << 0 << QSize(128, 96) << false;
        QTest::newRow("damaged PNG") << "damaged" << 0 << QSize(128, 96) << false;
        // URI and time are right, but 96 x 72 does not cover the 100 x 75 thumbnail, and enlarging
        // it would blur the picture.
        QTest::newRow("too small entry") << "valid" << 0 << QSize(96, 72) << false;
        QTest::newRow("written by ImageMagick") << "imagemagick" << 0 << QSize(128, 96) << true;
    }

    void lookup()
    {
        QFETCH(QString, plant);
        QFETCH(int, bucket);
        QFETCH(QSize, entrySize);
        QFETCH(bool, served);
        // A space, brackets, a plus and a letter outside ASCII, so an entry is found only if the
        // URI is escaped the same way on both sides.
        const std::string photo = MakePhoto(QStringLiteral("Foto (1) +\xe4.png"));
        QVERIFY(!photo.empty());
        const ThumbnailCache cache(m_root, kEveryEntry);
        const std::string entryPath = cache.EntryPath(photo, bucket);
        // Nothing has been stored yet, so the bucket's folder must be made by hand.
        QVERIFY(QDir().mkpath(Text(entryPath.substr(0, entryPath.rfind('/')))));
        const QString uri = Text(FileUri(photo));
        // Taken once the photo is complete; writing to it again would make the planted entry
        // stale.
        const std::int64_t mtime = MTime(photo);
        if (plant == QLatin1String("imagemagick")) {
            if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
                QSKIP("ImageMagick's convert is not installed (scripts/deps.sh test)");
            QProcess convert;
            // ImageMagick expands percent escapes in -set values, so each % of the URI is doubled
            // to stay literal. PNG24 asks for true colour, as a picture of one colour could
            // otherwise be written with a palette.
            convert.start(QStringLiteral("convert"),
                          {QStringLiteral("-size"), QStringLiteral("128x96"),
                           QStringLiteral("xc:#14C832"), QStringLiteral("-set"),
                           QStringLiteral("Thumb::URI"), QString(uri).replace('%', "%%"),
                           QStringLiteral("-set"), QStringLiteral("Thumb::MTime"),
                           QString::number(mtime), QStringLiteral("PNG24:") + Text(entryPath)});
            QVERIFY(convert.waitForFinished(30000));
            QCOMPARE(convert.exitCode(), 0);
        } else {
            // Both bad values miss by the least possible, one extra letter or one second, so a
            // comparison that is merely close would let them through.
            QByteArray bytes =
                Entry(entrySize, plant == QLatin1String("wrongUri") ? uri + 'x' : uri,
                      plant == QLatin1String("stale") ? mtime - 1 : mtime);
            // Half the file still begins like a PNG, so looking at the signature is not enough to
            // reject it.
            if (plant == QLatin1String("damaged"))
                bytes.truncate(bytes.size() / 2);
            QVERIFY(WriteFile(entryPath, bytes));
        }

        const QSize size(100, 75);
        const QImage thumbnail = LoadThumbnail(photo, size, kBackground, m_buffer, cache);
        QCOMPARE(thumbnail.size(), size);
        // The middle pixel tells the source: the planted entry's green or the photo's red.
        QCOMPARE(thumbnail.pixel(50, 37), served ? kEntryColour : kFileColour);

        // A hit leaves the entry alone; a miss leaves a valid entry of the file's own picture.
        if (served) {
            QCOMPARE(ReadEntry(entryPath).pixel(1, 1), kEntryColour);
            return;
        }
        // The rows that miss all plant in bucket 0, and a 100 x 75 thumbnail also belongs there,
        // so the new entry must have taken the planted one's place. 400 x 300 fitted into 128 x
        // 128 gives 128 x 96.
        const QImage now = ReadEntry(cache.EntryPath(photo, 0));
        QCOMPARE(now.text(QStringLiteral("Thumb::URI")), uri);
        QCOMPARE(now.text(QStringLiteral("Thumb::MTime")), QString::number(mtime));
        QCOMPARE(now.size(), QSize(128, 96));
        QCOMPARE(now.pixel(64, 48), kFileColour);
    }

    // The entry keeps the picture's proportions in the smallest bucket that covers the
    // thumbnail fitted into the cell, with the standard's keys and modes.
    void store_data()
    {
        // The thumbnail column is the cell, into which the picture is fitted before a bucket is
        // chosen.
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<int>("bucket"); // -1: none
        QTest::addColumn<QSize>("entry");
        QTest::newRow("photo, small thumbnail")
            << QSize(400, 300) << QSize(100, 75) << 0 << QSize(128, 96);
        // 160 is more than the 128 of bucket 0, so the entry goes into bucket 1, whose limit is
        // 256.
        QTest::newRow("photo, thumbnail over 128")
            << QSize(4000, 3000) << QSize(160, 120) << 1 << QSize(256, 192);
        // 300 x 400 at height 75 is 56 wide, and the 96 x 128 entry covers that.
        QTest::newRow("upright photo, fitted to 56 x 75")
            << QSize(300, 400) << QSize(100, 75) << 0 << QSize(96, 128);
        QTest::newRow("upright photo in a tall cell")
            << QSize(3000, 4000) << QSize(150, 200) << 1 << QSize(192, 256);
        // 1200 x 200 becomes 100 x 17 in the cell and 128 x 21 in the bucket, both heights
        // rounded.
        QTest::newRow("panorama, fitted to 100 x 17")
            << QSize(1200, 200) << QSize(100, 75) << 0 << QSize(128, 21);
        // The fitted thumbnail is 200 wide, so bucket 0 is too small, and bucket 1 takes the
        // picture without enlarging it to 256.
        QTest::newRow("smaller than the bucket, kept as it is")
            << QSize(220, 160) << QSize(200, 150) << 1 << QSize(220, 160);
        // Fitting would enlarge 90 x 60 to about 100 x 67. Entries are not enlarged, so none could
        // cover that, and Store() returns false.
        QTest::newRow("too small to cover") << QSize(90, 60) << QSize(100, 75) << -1 << QSize();
    }

    void store()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, thumbnail);
        QFETCH(int, bucket);
        QFETCH(QSize, entry);
        // No such file is ever written: time and size come from the arguments, which is why odd
        // values such as 1234 and 5678 can be checked below.
        const std::string photo = m_photos + "/p.jpg";
        const ThumbnailCache cache(m_root, kEveryEntry);
        const QImage stored = fixtures::Quadrants(picture.width(), picture.height());
        QCOMPARE(cache.Store(photo, 1234, 5678, stored, thumbnail), bucket >= 0);
        // Looks into every bucket, so an extra entry in a wrong one is noticed too.
        for (int b = 0; b < ThumbnailCache::kBucketCount; ++b)
            QCOMPARE(QFile::exists(Text(cache.EntryPath(photo, b))), b == bucket);
        if (bucket < 0)
            return;
        const std::string path = cache.EntryPath(photo, bucket);
        const QImage written = ReadEntry(path);
        QCOMPARE(written.size(), entry);
        // Lossless: a picture kept at its size comes back pixel for pixel.
        if (entry == picture)
            QCOMPARE(written.convertToFormat(QImage::Format_RGB32),
                     stored.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(written.text(QStringLiteral("Thumb::URI")), Text(FileUri(photo)));
        QCOMPARE(written.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1234"));
        QCOMPARE(written.text(QStringLiteral("Thumb::Size")), QStringLiteral("5678"));
        QCOMPARE(written.text(QStringLiteral("Software")), QStringLiteral("Tavrelo"));
        // Thumbnails can show private pictures, so the file and its folders are open to their
        // owner alone.
        QCOMPARE(Mode(path), mode_t(0600));
        QCOMPARE(Mode(path.substr(0, path.rfind('/'))), mode_t(0700));
        QCOMPARE(Mode(m_root), mode_t(0700));
        // The keys are plain tEXt chunks, as the standard's readers expect.
        QFile file(Text(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Qt's reader also accepts compressed and international text, so only the raw bytes show
        // the chunk type, which stands directly before the key.
        QVERIFY(file.readAll().contains("tEXtThumb::URI"));
        // Nothing else is left beside it, such as a temporary file.
        QCOMPARE(QDir(Text(path.substr(0, path.rfind('/'))))
                     .entryList(QDir::Files | QDir::Hidden)
                     .size(),
                 1);
    }

    // An entry serves a cell when it covers the thumbnail fitted into it, and gives that.
    void findCoversFittedSize()
    {
        const std::string photo = m_photos + "/p.jpg";
        const ThumbnailCache cache(m_root, kEveryEntry);
        // Leaves a 96 x 128 entry in bucket 0, the only one the three lookups can use.
        QVERIFY(cache.Store(photo, 1234, 5678, fixtures::Quadrants(300, 400), QSize(100, 75)));
        QCOMPARE(cache.Find(photo, 1234, QSize(100, 75), kBackground).size(), QSize(56, 75));
        // The limit itself: fitted to height 128 the picture is 96 wide, exactly the entry's size.
        QCOMPARE(cache.Find(photo, 1234, QSize(400, 128), kBackground).size(), QSize(96, 128));
        // One pixel more: fitted to height 129 the picture is taller than the entry, so nothing is
        // found.
        QVERIFY(cache.Find(photo, 1234, QSize(100, 129), kBackground).isNull());
    }

    void transparencyKept()
    {
        const std::string photo = m_photos + "/t.png";
        // Exactly the size of bucket 0, so nothing is scaled and every pixel can be compared.
        QImage picture(128, 128, QImage::Format_ARGB32);
        // Red with alpha 0: premultiplying would turn it into black, so the comparison also covers
        // colours that cannot be seen.
        picture.fill(qRgba(255, 0, 0, 0));
        // One row runs through alpha values from 0 to 254 with changing colours, where a
        // conversion would show up as rounding.
        for (int x = 0; x < 128; ++x)
            picture.setPixel(x, 100, qRgba(x, 255 - x, 7, 2 * x));
        const ThumbnailCache cache(m_root, kEveryEntry);
        QVERIFY(cache.Store(photo, 1, 1, picture, QSize(100, 100)));
        const QImage written = ReadEntry(cache.EntryPath(photo, 0));
        QVERIFY(written.hasAlphaChannel());
        QCOMPARE(written.convertToFormat(QImage::Format_ARGB32), picture);
    }

    void nothingForFilesInTheCache()
    {
        const ThumbnailCache cache(m_root, kEveryEntry);
        const std::string inside = m_root + "/large/0123.png";
        // Three paths that get no entries: one inside the cache itself, a relative one, and any
        // path when the cache has no root.
        QVERIFY(!cache.Serves(inside));
        QVERIFY(!cache.Serves("relative/p.jpg"));
        QVERIFY(!ThumbnailCache("").Serves(m_photos + "/p.jpg"));
        QVERIFY(QDir().mkpath(Text(m_root + "/large")));
        QVERIFY(WriteFile(inside, fixtures::Encode(Solid(QSize(400, 300), kFileColour), "PNG")));
        // The picture still loads; it is just decoded without an entry being written.
        QVERIFY(!LoadThumbnail(inside, QSize(100, 75), kBackground, m_buffer, cache).isNull());
        QCOMPARE(QDir(Text(m_root + "/large")).entryList(QDir::Files).size(), 1);
        // A 100 x 75 thumbnail would be stored in "normal", so that folder must not even appear.
        QVERIFY(!QFile::exists(Text(m_root + "/normal")));
    }

    // Entries follow renamed files, also when two names swap in one batch; entries of other
    // files and their other keys stay as they are.
    void rename()
    {
        // The colours follow the pictures: blue starts as a, green as b and red as c. Two of the
        // names need escaping in their URIs.
        const ThumbnailCache cache(m_root, kEveryEntry);
        const std::string a = m_photos + "/a.jpg", b = m_photos + "/b (2).jpg";
        const std::string c = m_photos + "/c.jpg", d = m_photos + "/d;x.jpg";
        QVERIFY(cache.Store(a, 11, 1, Solid(QSize(400, 300), 0xFF0000FF), QSize(100, 75)));
        // A larger cell gives a second entry in bucket 1, so a has two entries to move and b only
        // one.
        QVERIFY(cache.Store(a, 11, 1, Solid(QSize(400, 300), 0xFF0000FF), QSize(200, 150)));
        QVERIFY(cache.Store(b, 22, 2, Solid(QSize(400, 300), 0xFF00FF00), QSize(100, 75)));
        QVERIFY(cache.Store(c, 33, 3, Solid(QSize(400, 300), 0xFFFF0000), QSize(100, 75)));

        // The whole batch goes in at once. Moving a to b first and then b to a would overwrite b's
        // entry before it was read.
        cache.Move({{a, b}, {b, a}, {c, d}});

        // The URI must name the new path while time, colour and Software stay. A failed QCOMPARE
        // leaves only this lambda, though the test still counts as failed.
        const auto check = [&](const std::string &path, int bucket, QRgb colour, int mtime) {
            const QImage entry = ReadEntry(cache.EntryPath(path, bucket));
            QCOMPARE(entry.pixel(5, 5), colour);
            QCOMPARE(entry.text(QStringLiteral("Thumb::URI")), Text(FileUri(path)));
            QCOMPARE(entry.text(QStringLiteral("Thumb::MTime")), QString::number(mtime));
            QCOMPARE(entry.text(QStringLiteral("Software")), QStringLiteral("Tavrelo"));
            QCOMPARE(Mode(cache.EntryPath(path, bucket)), mode_t(0600));
        };
        check(b, 0, 0xFF0000FF, 11);
        check(b, 1, 0xFF0000FF, 11);
        check(a, 0, 0xFF00FF00, 22);
        // The old b had nothing in bucket 1, so a must not keep its own former entry there, which
        // would show the wrong picture.
        QVERIFY(!QFile::exists(Text(cache.EntryPath(a, 1))));
        check(d, 0, 0xFFFF0000, 33);
        QVERIFY(!QFile::exists(Text(cache.EntryPath(c, 0))));
        // One entry each for a, b and d; hidden files are listed too, so a leftover temporary file
        // would raise the count.
        QCOMPARE(QDir(Text(m_root + "/normal")).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // Another program's entry follows a rename however it stores its Thumb::URI: plain,
    // compressed, or as international text.
    void renameReadsEveryTextChunk_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("form"); // 0 plain, 1 zTXt, 2 iTXt, 3 compressed iTXt
        QTest::newRow("tEXt") << QByteArray("tEXt") << 0;
        QTest::newRow("zTXt") << QByteArray("zTXt") << 1;
        QTest::newRow("iTXt") << QByteArray("iTXt") << 2;
        QTest::newRow("compressed iTXt") << QByteArray("iTXt") << 3;
    }

    void renameReadsEveryTextChunk()
    {
        QFETCH(QByteArray, type);
        QFETCH(int, form);
        const ThumbnailCache cache(m_root, kEveryEntry);
        const std::string from = m_photos + "/before.jpg", to = m_photos + "/after.jpg";
        const QByteArray uri = QByteArray::fromStdString(FileUri(from));
        // Ten letters and the zero byte that ends a keyword, counted explicitly because a plain
        // literal would lose it.
        const QByteArray key("Thumb::URI\0", 11);
        // After the keyword zTXt has one byte for the compression method. iTXt has four:
        // compression flag, method, and the zero bytes ending an empty language tag and an empty
        // translated keyword. The flag is 1 for compressed text.
        const QByteArray data = form == 0   ? key + uri
                                : form == 1 ? key + '\0' + Deflated(uri)
                                : form == 2 ? key + QByteArray("\0\0\0\0", 4) + uri
                                            : key + QByteArray("\1\0\0\0", 4) + Deflated(uri);
        // Only the time is set through Qt. The URI is left to the inserted chunk, so Move() can
        // learn it from nowhere else in the entry.
        QImage picture = Solid(QSize(128, 96), kEntryColour);
        picture.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("5"));
        const QByteArray png = fixtures::Encode(picture, "PNG");
        // Planted under the name the cache itself would use for the old path, as Move() looks for
        // it there.
        const std::string source = cache.EntryPath(from, 0);
        QVERIFY(QDir().mkpath(Text(source.substr(0, source.rfind('/')))));
        QVERIFY(WriteFile(source, WithChunk(png, type, data)));

        cache.Move({{from, to}});

        QVERIFY(!QFile::exists(Text(source)));
        const QImage moved = ReadEntry(cache.EntryPath(to, 0));
        // Whatever form the old URI had, the new one must be readable as ordinary PNG text.
        QCOMPARE(moved.text(QStringLiteral("Thumb::URI")), Text(FileUri(to)));
        QCOMPARE(moved.text(QStringLiteral("Thumb::MTime")), QStringLiteral("5"));
        QCOMPARE(moved.pixel(5, 5), kEntryColour);
    }

    // A renamed file is found through its moved entry without being decoded.
    void renamedFileServedFromItsEntry()
    {
        const ThumbnailCache cache(m_root, kEveryEntry);
        const std::string photo = MakePhoto(QStringLiteral("old.png"));
        const std::string renamed = m_photos + "/new.png";
        // Loading once writes the entry, since kEveryEntry asks for that even with pictures that
        // are cheap to decode.
        QVERIFY(!LoadThumbnail(photo, QSize(100, 75), kBackground, m_buffer, cache).isNull());
        // The :: is needed because this class has a test named rename(), which would hide the
        // system call.
        QVERIFY(::rename(photo.c_str(), renamed.c_str()) == 0);
        cache.Move({{photo, renamed}});
        // The file now holds another picture with the same mtime: only the entry shows red.
        struct stat st;
        // Remembers the times before the file is rewritten, which would change them.
        QVERIFY(::stat(renamed.c_str(), &st) == 0);
        QVERIFY(WriteFile(renamed, fixtures::Encode(Solid(QSize(400, 300), kEntryColour), "PNG")));
        const struct utimbuf times
        {
            st.st_atime, st.st_mtime
        };
        // Without the old time back the entry would count as stale and the file would be decoded.
        // Whole seconds are enough, since the entry records no more.
        QVERIFY(::utime(renamed.c_str(), &times) == 0);
        // The colours swap roles here: the entry was made from the first picture and shows the
        // file colour, while decoding the file now would give the entry colour.
        QCOMPARE(LoadThumbnail(renamed, QSize(100, 75), kBackground, m_buffer, cache).pixel(1, 1),
                 kFileColour);
    }
};

QTEST_GUILESS_MAIN(TestThumbCache)
#include "tst_thumbcache.moc"
