// The thumbnail store's pixel budget with real pixmaps: exact while it fits, compact forms
// beyond it that come back close to the exact thumbnail, and the bookkeeping of ids.

#include "app/thumbstore.h"
#include "thumbnails/compactthumb.h"
#include "thumbnails/thumbnail.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>

using namespace tavrelo;

namespace {

constexpr QRgb kBackground = 0xffefefef;

QImage Noise(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random.generate() | 0xff000000u;
    }
    return image;
}

double Psnr(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                sum += double(d) * d;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::size_t BytesFor(QSize size, int count)
{
    return std::size_t(size.width()) * std::size_t(size.height()) * 4 * std::size_t(count);
}

} // namespace

class TestThumbStore : public QObject
{
    Q_OBJECT
private slots:
    void withinBudgetIsExact();
    void beyondBudgetKeepsRecentDecoded();
    void compactFormIsClose_data();
    void compactFormIsClose();
    void releaseKeepsAccounts();
    void givenCompactForms();
    void hostileCompactBytes();
};

void TestThumbStore::withinBudgetIsExact()
{
    const QSize size(100, 75);
    ThumbStore store(BytesFor(size, 20));
    std::vector<std::pair<ThumbId, QImage>> held;
    for (int i = 0; i < 20; ++i) {
        QImage image = Noise(size, quint32(i));
        held.emplace_back(store.Add(QPixmap::fromImage(image)), image);
    }
    QCOMPARE(store.DecodedBytes(), BytesFor(size, 20));
    QCOMPARE(store.CompactBytes(), std::size_t(0));
    for (const auto &[id, image] : held) {
        QVERIFY(store.IsDecoded(id));
        QCOMPARE(store.Pixmap(id).toImage().convertToFormat(QImage::Format_RGB32), image);
    }
}

void TestThumbStore::beyondBudgetKeepsRecentDecoded()
{
    const QSize size(64, 48);
    ThumbStore store(BytesFor(size, 4));
    std::vector<ThumbId> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(store.Add(QPixmap::fromImage(Noise(size, quint32(i)))));
    QCOMPARE(store.DecodedBytes(), BytesFor(size, 4));
    QVERIFY(store.CompactBytes() > 0);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(store.IsDecoded(ids[i]), i >= 6);

    // Asking for the oldest makes it the most recent: the least recently asked for leaves.
    QCOMPARE(store.Pixmap(ids[0]).size(), size);
    QVERIFY(store.IsDecoded(ids[0]));
    QVERIFY(!store.IsDecoded(ids[6]));
    QVERIFY(store.IsDecoded(ids[7]));
    QCOMPARE(store.DecodedBytes(), BytesFor(size, 4));

    // A budget smaller than one picture still shows the one asked for.
    ThumbStore tiny(1);
    const ThumbId a = tiny.Add(QPixmap::fromImage(Noise(size, 1)));
    const ThumbId b = tiny.Add(QPixmap::fromImage(Noise(size, 2)));
    QVERIFY(!tiny.IsDecoded(a));
    QVERIFY(tiny.IsDecoded(b));
    QCOMPARE(tiny.Pixmap(a).size(), size);
    QVERIFY(!tiny.IsDecoded(b));
}

void TestThumbStore::compactFormIsClose_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    for (const char *file : {"pillow/flower.jpg", "pillow/flower2.jpg", "pillow/hopper.jpg",
                             "pillow/exif_gps_typeerror.jpg", "pillow/exif-72dpi-int.jpg",
                             "libjpeg-turbo/testorig.jpg"}) {
        for (QSize size : {QSize(100, 75), QSize(256, 192)}) {
            QTest::addRow("%s %dx%d", file, size.width(), size.height())
                << QString::fromLatin1(file) << size;
        }
    }
}

void TestThumbStore::compactFormIsClose()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QString path = QStringLiteral(TAVRELO_SHARED_DIR "/corpus/") + file;
    if (!QFile::exists(path))
        QSKIP("image corpus absent");
    const QImage exact = LoadThumbnail(QFile::encodeName(path).toStdString(), size, kBackground)
                             .convertToFormat(QImage::Format_RGB32);
    QVERIFY(!exact.isNull());

    ThumbStore store(1);
    const ThumbId id = store.Add(QPixmap::fromImage(exact));
    store.Add(QPixmap::fromImage(exact)); // pushes id out
    QVERIFY(!store.IsDecoded(id));
    const QImage shown = store.Pixmap(id).toImage().convertToFormat(QImage::Format_RGB32);
    // Kept at the size fitted into the cell.
    QCOMPARE(shown.size(), exact.size());
    QVERIFY(exact.width() == size.width() || exact.height() == size.height());
    const double psnr = Psnr(exact, shown);
    qInfo("PSNR %.1f dB, %lld bytes", psnr, qlonglong(CompressThumb(exact).size()));
    // Full chroma keeps these at 35.9 dB or more (quality 92 at 100 x 75, 90 at 256 x 192);
    // quality 90 at 100 x 75, halved chroma or another quality's tables fall below.
    QVERIFY2(psnr >= 35.5, qPrintable(QString::number(psnr)));
}

void TestThumbStore::releaseKeepsAccounts()
{
    const QSize small(40, 30);
    ThumbStore store(BytesFor(small, 4)); // room for four
    std::vector<ThumbId> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(store.Add(QPixmap::fromImage(Noise(small, quint32(i)))));
    QCOMPARE(store.Count(), std::size_t(6));
    QVERIFY(store.DecodedBytes() <= BytesFor(small, 4));
    QVERIFY(store.CompactBytes() > 0);

    for (ThumbId id : ids)
        store.Release(id);
    QCOMPARE(store.Count(), std::size_t(0));
    QCOMPARE(store.DecodedBytes(), std::size_t(0));
    QCOMPARE(store.CompactBytes(), std::size_t(0));
    QVERIFY(store.Pixmap(ids[0]).isNull());
    // Released ids are reused; 0 and 1 are never given out.
    const ThumbId again = store.Add(QPixmap::fromImage(Noise(small, 9)));
    QVERIFY(std::find(ids.begin(), ids.end(), again) != ids.end());
    QVERIFY(store.Pixmap(kNoThumb).isNull());
    store.Release(kPlaceholderThumb);
    store.Release(12345);
    QCOMPARE(store.Count(), std::size_t(1));
}

void TestThumbStore::givenCompactForms()
{
    // Forms made beforehand are kept as given and shown once their pictures are pushed out.
    const QSize size(64, 48);
    ThumbStore store(BytesFor(size, 2));
    QVERIFY(!store.WouldExceed(2, size));
    QVERIFY(store.WouldExceed(3, size));
    std::vector<ThumbId> ids;
    std::size_t given = 0;
    for (int i = 0; i < 4; ++i) {
        const QByteArray other = CompressThumb(Noise(size, quint32(100 + i)));
        // The store counts a form's size: no slack may hide behind it.
        QCOMPARE(other.capacity(), other.size());
        given += std::size_t(other.size());
        ids.push_back(store.Add(QPixmap::fromImage(Noise(size, quint32(i))), other));
    }
    QCOMPARE(store.CompactBytes(), given);
    QVERIFY(!store.WouldExceed(0, size));
    QVERIFY(store.WouldExceed(1, size));
    QVERIFY(store.IsCompact(ids[0]));
    QVERIFY(store.IsDecoded(ids[3]));
    QCOMPARE(store.Pixmap(ids[3]).toImage().convertToFormat(QImage::Format_RGB32),
             Noise(size, 3)); // exact while decoded
    const QImage shown = store.Pixmap(ids[0]).toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(Psnr(shown, Noise(size, 100)) > Psnr(shown, Noise(size, 0)) + 10);

    // Pictures added later without a form get theirs at once: the store is beyond its budget.
    store.Add(QPixmap::fromImage(Noise(size, 9)));
    QCOMPARE(store.CompactBytes(), given + std::size_t(CompressThumb(Noise(size, 9)).size()));
}

void TestThumbStore::hostileCompactBytes()
{
    QVERIFY(ExpandThumb(QByteArray()).isNull());
    QVERIFY(ExpandThumb(QByteArray("not a picture")).isNull());
    QByteArray cut = CompressThumb(Noise(QSize(40, 30), 3));
    cut.truncate(cut.size() / 2);
    // A cut form decodes what it holds (libjpeg pads the rest); it must not crash.
    ExpandThumb(cut);
    QByteArray unknown = CompressThumb(Noise(QSize(40, 30), 3));
    unknown[0] = 'x'; // no quality of ours: its tables are unknown
    QVERIFY(ExpandThumb(unknown).isNull());
    QVERIFY(CompressThumb(QImage()).isEmpty());
}

QTEST_MAIN(TestThumbStore)
#include "tst_thumbstore.moc"
