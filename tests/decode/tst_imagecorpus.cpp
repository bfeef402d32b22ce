// The third-party conformance suites: every row of the corpus manifest.
#include "decode/decode.h"
#include "decode/imagedecode.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QtTest>

using namespace tavrelo;

namespace {

QString CorpusDir()
{
    return QStringLiteral(TAVRELO_SHARED_DIR "/corpus");
}

struct Disputed
{
    QSize size; // what we give instead
    const char *reason;
};

// Rows whose stated size we believe is wrong. The test checks our size, then skips.
const QHash<QString, Disputed> &DisputedRows()
{
    static const char *turned = "the stated size is the stored one; the orientation tag "
                                "(5 to 8) turns the picture";
    static const QHash<QString, Disputed> rows = {
        {"pillow/orientation_rectangle.jpg", {QSize(1, 2), turned}},
        {"pillow/g4_orientation_5.tif", {QSize(590, 88), turned}},
        {"pillow/g4_orientation_6.tif", {QSize(590, 88), turned}},
        {"pillow/g4_orientation_7.tif", {QSize(590, 88), turned}},
        {"pillow/g4_orientation_8.tif", {QSize(590, 88), turned}},
        {"pillow/python.ico",
         {QSize(48, 48), "the icon holds 16x16, 32x32 and 48x48 entries; the largest is wanted"}},
    };
    return rows;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage Decode(const QByteArray &bytes)
{
    return DecodeImage(
        {reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())});
}

// Flattened onto one grey, so that transparent pixels compare by what a person sees.
QImage Flat(const QImage &image)
{
    return FlattenAndScale(image, image.size(), qRgb(128, 128, 128));
}

bool IsGrey(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qRed(line[x]) != qGreen(line[x]) || qGreen(line[x]) != qBlue(line[x]))
                return false;
    }
    return true;
}

QImage Grey(const QImage &image)
{
    QImage out = image;
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int g =
                qRound(0.2126 * qRed(line[x]) + 0.7152 * qGreen(line[x]) + 0.0722 * qBlue(line[x]));
            line[x] = qRgb(g, g, g);
        }
    }
    return out;
}

double MeanDifference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x]))
                   + std::abs(qBlue(la[x]) - qBlue(lb[x]));
    }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

class TestImageCorpus : public QObject
{
    Q_OBJECT

private:
    QSet<QString> m_references;

    QString ReferenceFor(const QString &file) const
    {
        const QFileInfo info(file);
        const QString sameDir = info.path() + '/' + info.completeBaseName() + ".png";
        if (sameDir != file && m_references.contains(sameDir))
            return sameDir;
        if (file.startsWith("bmpsuite/")) {
            const QString html = "bmpsuite/html/" + info.completeBaseName() + ".png";
            if (m_references.contains(html))
                return html;
        }
        return {};
    }

private slots:
    void manifest_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("reference");
        QFile manifest(CorpusDir() + "/MANIFEST.tsv");
        if (!manifest.open(QIODevice::ReadOnly)) {
            QTest::newRow("no corpus") << QString() << QString() << QSize() << QString();
            return;
        }
        QList<QStringList> rows;
        manifest.readLine(); // column names
        while (!manifest.atEnd()) {
            const QStringList cols = QString::fromUtf8(manifest.readLine()).chopped(1).split('\t');
            if (cols.size() < 4)
                continue;
            if (cols[2] == "reference")
                m_references.insert(cols[0]);
            else
                rows.append(cols);
        }
        for (const QStringList &cols : rows) {
            const QStringList wh = cols[3].split('x');
            QSize size = wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
            QString expected = cols[2];
            // The manifest marks JP2 files must-fail because only raw code streams were read.
            // Now that the container is read, what OpenJPEG's own tool decodes must decode at
            // the stated size (else the tool's), and the rest may go either way.
            if (cols[1] == "JP2" && expected == "must-fail") {
                const QString opj = cols.value(8);
                static const QRegularExpression ok(QStringLiteral("^OK (\\d+)x(\\d+)"));
                const QRegularExpressionMatch m = ok.match(opj);
                expected = m.hasMatch() ? QStringLiteral("decodes") : QStringLiteral("either");
                if (m.hasMatch() && size.isEmpty())
                    size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
            }
            QTest::newRow(cols[0].toUtf8().constData())
                << cols[0] << expected << size << ReferenceFor(cols[0]);
        }
    }

    void manifest()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(QSize, size);
        QFETCH(QString, reference);
        if (file.isEmpty())
            QSKIP(qPrintable("The image corpus is absent: " + CorpusDir()));
        const QByteArray bytes = ReadAll(CorpusDir() + '/' + file);
        const QImage full = Decode(bytes);
        if (DisputedRows().contains(file)) {
            const Disputed d = DisputedRows().value(file);
            QCOMPARE(full.size(), d.size);
            QSKIP(qPrintable(QStringLiteral("disputed manifest row: ") + d.reason));
        }
        const QImage thumb =
            DecodeThumbnail(reinterpret_cast<const unsigned char *>(bytes.constData()),
                            std::size_t(bytes.size()), QSize(100, 75), qRgb(255, 255, 255));
        if (expected == "must-fail") {
            QVERIFY2(full.isNull(),
                     qPrintable(
                         QStringLiteral("decoded as %1x%2").arg(full.width()).arg(full.height())));
            QVERIFY(thumb.isNull());
        } else if (expected == "decodes") {
            QVERIFY2(!full.isNull(), "no picture");
            QCOMPARE(full.size(), size);
            QVERIFY(!thumb.isNull());
            const ImageFormat format =
                SniffFormat({reinterpret_cast<const unsigned char *>(bytes.constData()),
                             std::size_t(bytes.size())});
            // In the picture's proportions, fitted into the cell; a JPEG or JPEG 2000 decoded
            // at a reduced size may round them by a pixel.
            const QSize fitted = FittedSize(full.size(), QSize(100, 75));
            QVERIFY2(std::abs(thumb.width() - fitted.width())
                             + std::abs(thumb.height() - fitted.height())
                         <= (format == ImageFormat::J2k || format == ImageFormat::Jpeg ? 1 : 0),
                     qPrintable(QStringLiteral("%1x%2").arg(thumb.width()).arg(thumb.height())));
            QCOMPARE(thumb.format(), QImage::Format_RGB32);
            // PNG and TIFF thumbnails are streamed row by row past the full-size decode; they
            // must show what scaling the full picture shows.
            if (format == ImageFormat::Png || format == ImageFormat::Tiff) {
                const QImage scaled = FlattenAndFit(full, QSize(100, 75), qRgb(255, 255, 255));
                QVERIFY2(thumb == scaled,
                         qPrintable(QStringLiteral("streamed thumbnail differs by %1")
                                        .arg(MeanDifference(thumb, scaled))));
            }
            if (!reference.isEmpty()) {
                const QImage want = Decode(ReadAll(CorpusDir() + '/' + reference));
                QVERIFY2(!want.isNull(), qPrintable("unreadable reference " + reference));
                QCOMPARE(full.size(), want.size());
                // A grey reference (libjpeg-turbo's) renders a colour file in grey.
                QImage got = Flat(full);
                const QImage flatWant = Flat(want);
                if (IsGrey(flatWant))
                    got = Grey(got);
                const double diff = MeanDifference(got, flatWant);
                // Lossless formats match exactly but for rounding; JPEG differs by its IDCT.
                const double tolerance = file.endsWith(".jpg") ? 3.0 : 1.0;
                QVERIFY2(
                    diff <= tolerance,
                    qPrintable(QStringLiteral("differs from %1 by %2").arg(reference).arg(diff)));
            }
        } else {
            // either: a picture or none, but no crash, hang or blow-up
            // fitted: one side the cell's, the other within it
            QVERIFY(thumb.isNull()
                    || (QRect(0, 0, 100, 75).contains(QRect(QPoint(), thumb.size()))
                        && (thumb.width() == 100 || thumb.height() == 75)));
        }
    }
};

QTEST_GUILESS_MAIN(TestImageCorpus)
#include "tst_imagecorpus.moc"
