// The decode pool: results in batch order whatever the threads do, placeholders for files
// that give no picture, and cancelling or restarting at any point.
#include "fixtures.h"
#include "imaging/thumbnailpool.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrelo;

namespace {

QRgb ColorOf(int i)
{
    return qRgb(i * 37 % 256, i * 11 % 256, 255 - i % 256);
}

} // namespace

class TestThumbnailPool : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::vector<ThumbnailJob> m_jobs; // every 7th is not decoded, every 5th is missing
    std::vector<bool> m_expectPicture;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (int i = 0; i < 120; ++i) {
            const QString name = m_dir.filePath(QStringLiteral("f%1.png").arg(i));
            const bool missing = i % 5 == 4;
            if (!missing) {
                // Sizes vary so that the workers finish out of order.
                QImage image(40 + (i % 3) * 300, 30 + (i % 3) * 200, QImage::Format_RGB32);
                image.fill(ColorOf(i));
                QFile f(name);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(fixtures::Encode(image, i % 2 ? "PNG" : "BMP"));
            }
            const bool decode = i % 7 != 6;
            m_jobs.push_back({QFile::encodeName(name).toStdString(), decode});
            m_expectPicture.push_back(decode && !missing);
        }
    }

    void resultsInBatchOrder_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("two threads") << 2;
        QTest::newRow("one per core") << 0;
        QTest::newRow("more threads than cores") << 8;
    }

    void resultsInBatchOrder()
    {
        QFETCH(int, threads);
        ThumbnailPool pool(threads);
        pool.Start(m_jobs, QSize(5, 4), qRgb(0, 0, 0));
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            const QImage image = pool.Take();
            QCOMPARE(!image.isNull(), bool(m_expectPicture[i]));
            if (!image.isNull()) {
                QCOMPARE(image.size(), QSize(5, 4));
                QCOMPARE(image.pixel(2, 2), ColorOf(int(i)));
            }
        }
        QVERIFY(pool.Take().isNull()); // past the end
    }

    void cancelAndRestart()
    {
        ThumbnailPool pool(2);
        pool.Start(m_jobs, QSize(5, 4), 0);
        QCOMPARE(pool.Take().pixel(0, 0), ColorOf(0));
        pool.Cancel();
        QVERIFY(pool.Take().isNull());
        QVERIFY(pool.Take().isNull());

        // A new batch while the old one is still decoding: no result of the old one leaks.
        pool.Start(m_jobs, QSize(3, 3), 0);
        pool.Take();
        const std::vector<ThumbnailJob> tail(m_jobs.begin() + 10, m_jobs.begin() + 20);
        pool.Start(tail, QSize(2, 2), 0);
        for (std::size_t i = 0; i < tail.size(); ++i) {
            const QImage image = pool.Take();
            QCOMPARE(!image.isNull(), bool(m_expectPicture[10 + i]));
            if (!image.isNull())
                QCOMPARE(image.pixel(1, 1), ColorOf(int(10 + i)));
        }
        QVERIFY(pool.Take().isNull());
    }

    void emptyBatchAndNoBatch()
    {
        ThumbnailPool pool;
        QVERIFY(pool.Take().isNull());
        pool.Start({}, QSize(5, 4), 0);
        QVERIFY(pool.Take().isNull());
        pool.Cancel();
        pool.Cancel();
    }

    void destroyedWhileDecoding()
    {
        for (int round = 0; round < 5; ++round) {
            ThumbnailPool pool(2);
            pool.Start(m_jobs, QSize(5, 4), 0);
            if (round % 2)
                pool.Take();
        } // the destructor cancels and waits for the workers
    }
};

QTEST_GUILESS_MAIN(TestThumbnailPool)
#include "tst_thumbnailpool.moc"
