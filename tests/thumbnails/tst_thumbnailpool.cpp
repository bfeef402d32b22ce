// The decode pool: results in batch order whatever the threads do, each saying why it is
// empty, waits that end when asked, cancelling or restarting at any point, and the desktop's
// thumbnail cache on the way.
#include "../decode/encoders.h"
#include "../decode/fixtures.h"
#include "../slowpicture.h"
#include "../testfiles.h"
#include "thumbnails/compactthumb.h"
#include "thumbnails/thumbnailpool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/stat.h>
#include <utime.h>

using namespace tavrelo;

namespace {

// These pictures are small, and cheap to decode: entries for them are written only when asked.
constexpr auto kEveryEntry = ThumbnailCache::Writes::Always;

using Status = ThumbnailResult::Status;

QRgb ColorOf(int i)
{
    return qRgb(i * 37 % 256, i * 11 % 256, 255 - i % 256);
}

QString Text(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// The next result that is ready, asking in short waits as the GUI thread does.
ThumbnailResult Next(ThumbnailPool &pool)
{
    for (;;) {
        ThumbnailResult result = pool.TakeWithin(5);
        if (result.status != Status::NotReady)
            return result;
    }
}

// The highest niceness among process pid's threads.
int Niceness(pid_t pid)
{
    int highest = -100;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // After the command's closing parenthesis: state is field 3, nice field 19.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16)
            highest = std::max(highest, fields[16].toInt());
    }
    return highest;
}

// A process's resident memory in MiB (-1: gone).
long ResidentMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong() / 1024;
    return -1;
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
                // Sizes vary so that the workers finish out of order; all are 4:3, so that
                // each fills a 5 x 4 thumbnail.
                QImage image(40 + (i % 3) * 300, 30 + (i % 3) * 225, QImage::Format_RGB32);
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
        QTest::addColumn<bool>("compact");
        QTest::newRow("one thread") << 1 << false;
        QTest::newRow("two threads") << 2 << false;
        QTest::newRow("one per core") << 0 << false;
        QTest::newRow("more threads than cores") << 8 << false;
        QTest::newRow("two threads, compact forms") << 2 << true;
    }

    void resultsInBatchOrder()
    {
        QFETCH(int, threads);
        QFETCH(bool, compact);
        ThumbnailPool pool(threads);
        pool.Start(m_jobs, QSize(5, 4), qRgb(0, 0, 0), compact);
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            const ThumbnailResult result = Next(pool);
            QCOMPARE(result.status, m_expectPicture[i] ? Status::Picture : Status::NoPicture);
            QCOMPARE(result.image.isNull(), !m_expectPicture[i]);
            QCOMPARE(result.compact.isEmpty(), !compact || !m_expectPicture[i]);
            if (m_expectPicture[i]) {
                QCOMPARE(result.image.size(), QSize(5, 4));
                QCOMPARE(result.image.pixel(2, 2), ColorOf(int(i)));
            }
            if (!result.compact.isEmpty()) {
                const QImage expanded = ExpandThumb(result.compact);
                QCOMPARE(expanded.size(), QSize(5, 4));
                for (int d : {qRed(expanded.pixel(2, 2)) - qRed(ColorOf(int(i))),
                              qGreen(expanded.pixel(2, 2)) - qGreen(ColorOf(int(i))),
                              qBlue(expanded.pixel(2, 2)) - qBlue(ColorOf(int(i)))})
                    QVERIFY2(std::abs(d) <= 4, qPrintable(QString::number(d)));
            }
        }
        QCOMPARE(pool.TakeWithin(0).status, Status::Exhausted); // past the end
    }

    void cancelAndRestart()
    {
        ThumbnailPool pool(2);
        pool.Start(m_jobs, QSize(5, 4), 0);
        QCOMPARE(Next(pool).image.pixel(0, 0), ColorOf(0));
        pool.Cancel();
        QCOMPARE(pool.TakeWithin(0).status, Status::Cancelled);
        QCOMPARE(pool.TakeWithin(10).status, Status::Cancelled);

        // A new batch while the old one is still decoding: no result of the old one leaks.
        pool.Start(m_jobs, QSize(3, 3), 0);
        Next(pool);
        const std::vector<ThumbnailJob> tail(m_jobs.begin() + 10, m_jobs.begin() + 20);
        pool.Start(tail, QSize(2, 2), 0);
        for (std::size_t i = 0; i < tail.size(); ++i) {
            const ThumbnailResult result = Next(pool);
            QCOMPARE(!result.image.isNull(), bool(m_expectPicture[10 + i]));
            if (!result.image.isNull())
                QCOMPARE(result.image.pixel(1, 1), ColorOf(int(10 + i)));
        }
        QCOMPARE(pool.TakeWithin(0).status, Status::Exhausted);
    }

    void emptyBatchAndNoBatch()
    {
        ThumbnailPool pool;
        QCOMPARE(pool.TakeWithin(0).status, Status::Exhausted);
        pool.Start({}, QSize(5, 4), 0);
        QCOMPARE(pool.TakeWithin(10).status, Status::Exhausted);
        pool.Cancel();
        pool.Cancel();
    }

    // A file that takes long holds its place in the order, but the wait for it ends when
    // asked; cancelling then drops it while it still decodes.
    void waitsEndWhileAFileDecodes()
    {
        const QString big = m_dir.filePath(QStringLiteral("big.bmp"));
        {
            QImage image(6000, 4000, QImage::Format_RGB32);
            image.fill(Qt::red);
            QFile f(big);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(fixtures::Encode(image, "BMP"));
        }
        ThumbnailPool pool(2);
        std::vector<ThumbnailJob> jobs{{QFile::encodeName(big).toStdString(), true}};
        jobs.insert(jobs.end(), m_jobs.begin(), m_jobs.begin() + 3);
        pool.Start(jobs, QSize(5, 4), 0);
        QCOMPARE(pool.TakeWithin(0).status, Status::NotReady);
        QCOMPARE(Next(pool).image.pixel(1, 1), qRgb(255, 0, 0));
        QCOMPARE(Next(pool).image.pixel(1, 1), ColorOf(0));

        pool.Start(jobs, QSize(5, 4), 0);
        QCOMPARE(pool.TakeWithin(0).status, Status::NotReady);
        pool.Cancel();
        QCOMPARE(pool.TakeWithin(0).status, Status::Cancelled);
    }

    // With a cache, a second batch of the same files is served from the entries the first
    // one wrote.
    void cacheOnTheWay()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
        const ThumbnailCache cache(ThumbnailCache::DefaultRoot(), kEveryEntry);
        ThumbnailPool pool(2, cache);
        std::vector<ThumbnailJob> jobs(m_jobs.begin(), m_jobs.begin() + 6);
        for (ThumbnailJob &job : jobs) { // copies, as they are changed below
            const QString copy = home.filePath(QFileInfo(Text(job.path)).fileName());
            QVERIFY(!QFile::exists(Text(job.path)) || QFile::copy(Text(job.path), copy));
            job.path = QFile::encodeName(copy).toStdString();
        }
        for (int round = 0; round < 2; ++round) {
            pool.Start(jobs, QSize(50, 40), 0);
            for (std::size_t i = 0; i < jobs.size(); ++i) {
                const ThumbnailResult result = Next(pool);
                QCOMPARE(result.status, m_expectPicture[i] ? Status::Picture : Status::NoPicture);
                if (m_expectPicture[i])
                    QCOMPARE(result.image.pixel(25, 20), ColorOf(int(i)));
                // Pictures of 40 x 30 cannot cover 50 x 40; the larger ones have an entry.
                const bool entry = m_expectPicture[i] && i % 3 != 0;
                const std::string &path = jobs[i].path;
                QCOMPARE(QFile::exists(Text(cache.EntryPath(path, 0))), entry);
                if (round == 0 && entry) {
                    // Another picture under the same mtime: only the entry still shows the old.
                    struct stat st;
                    QVERIFY(::stat(path.c_str(), &st) == 0);
                    QImage black(10, 10, QImage::Format_RGB32);
                    black.fill(Qt::black);
                    QFile f(Text(path));
                    QVERIFY(f.open(QIODevice::WriteOnly));
                    f.write(fixtures::Encode(black, "PNG"));
                    f.close();
                    const struct utimbuf times
                    {
                        st.st_atime, st.st_mtime
                    };
                    QVERIFY(::utime(path.c_str(), &times) == 0);
                }
            }
        }
    }

    // An entry we wrote keeps the file's capture time (or that it has none), so that a reload
    // from the cache sorts right with no decoder at all: here none can be started.
    void cacheKeepsCaptureTime()
    {
        QTemporaryDir home;
        const ThumbnailCache cache(home.filePath(QStringLiteral("cache")).toStdString(),
                                   kEveryEntry);
        const QString dated = home.filePath(QStringLiteral("dated.jpg"));
        const QString plain = home.filePath(QStringLiteral("plain.jpg"));
        for (const QString &path : {dated, plain}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(fixtures::Encode(fixtures::Quadrants(400, 300), "JPG", 90));
        }
        QProcess exiv2;
        exiv2.start(QStringLiteral("exiv2"),
                    {QStringLiteral("-M"),
                     QStringLiteral("set Exif.Photo.DateTimeOriginal 2001:02:03 04:05:06"), dated});
        QVERIFY(exiv2.waitForFinished() && exiv2.exitCode() == 0);
        const std::vector<ThumbnailJob> jobs{{QFile::encodeName(dated).toStdString(), true},
                                             {QFile::encodeName(plain).toStdString(), true}};
        std::int64_t captured[2];
        {
            ThumbnailPool pool(1, cache);
            pool.Start(jobs, QSize(50, 40), 0);
            for (std::int64_t &time : captured) {
                const ThumbnailResult result = Next(pool);
                QCOMPARE(result.status, Status::Picture);
                time = result.times.capture;
                QCOMPARE(time != result.times.modified, &time == &captured[0]);
            }
        }
        DecoderSettings none;
        none.program = "/nonexistent/tavrelo-decoder";
        std::vector<pid_t> pids;
        ThumbnailPool reload(1, cache, none);
        reload.Start(jobs, QSize(50, 40), 0);
        for (const std::int64_t time : captured) {
            const ThumbnailResult result = Next(reload);
            QCOMPARE(result.status, Status::Picture);
            QCOMPARE(result.times.capture, time);
        }
        QVERIFY(reload.HelperPids().empty());

        // An entry of another program, which does not say: one helper gives the time alone.
        QVERIFY(cache.Store(jobs[0].path, QFileInfo(dated).lastModified().toSecsSinceEpoch(),
                            QFileInfo(dated).size(), fixtures::Quadrants(400, 300), QSize(50, 40)));
        ThumbnailPool other(1, cache);
        for (int round = 0; round < 3; ++round) {
            other.Start({jobs[0]}, QSize(50, 40), 0);
            const ThumbnailResult result = Next(other);
            QCOMPARE(result.status, Status::Picture);
            QCOMPARE(result.times.capture, captured[0]);
            pids.push_back(other.HelperPids().empty() ? 0 : other.HelperPids().front());
        }
        QCOMPARE(pids[1], pids[0]); // not ended by the request
        QCOMPARE(pids[2], pids[0]);
    }

    // An entry is written only where decoding cost well over what writing one costs: not for a
    // small picture, for a large photo full of detail, at either bucket, through a helper and
    // in the program's own process.
    void entriesOnlyWhereWorthWriting()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const ThumbnailCache cache(home.filePath(QStringLiteral("cache")).toStdString());
        // Noise: about 6 MB of entropy-coded data, some ten times what a thumbnail of an
        // ordinary 12 MP photo costs; the small one, large enough for an entry of either bucket,
        // costs less than writing one.
        QImage noise(3000, 2000, QImage::Format_RGB32);
        std::uint32_t seed = 1;
        for (int y = 0; y < noise.height(); ++y) {
            auto *row = reinterpret_cast<QRgb *>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                row[x] = 0xFF000000u | (seed >> 8);
            }
        }
        const std::string large = QFile::encodeName(home.filePath("large.jpg")).toStdString();
        const std::string small = QFile::encodeName(home.filePath("small.png")).toStdString();
        testfiles::WriteFile(large, fixtures::Encode(noise, "JPEG", 95).toStdString());
        testfiles::WriteFile(small,
                             fixtures::Encode(fixtures::Quadrants(320, 240), "PNG").toStdString());
        const auto entries = [&](const std::string &path) {
            int count = 0;
            for (int bucket = 0; bucket < ThumbnailCache::kBucketCount; ++bucket)
                count += QFile::remove(Text(cache.EntryPath(path, bucket))) ? 1 : 0;
            return count;
        };
        DecoderSettings inProcess;
        inProcess.inProcess = true;
        for (const bool helpers : {true, false}) {
            ThumbnailPool pool(1, cache, helpers ? DecoderSettings() : inProcess);
            for (const QSize size : {QSize(100, 75), QSize(200, 150)}) {
                // The large one first: the first entry of a bucket is written to learn what
                // writing one costs.
                pool.Start({{large, true}, {small, true}}, size, 0);
                QCOMPARE(Next(pool).status, Status::Picture);
                QCOMPARE(Next(pool).status, Status::Picture);
                QCOMPARE(entries(large), 1);
                QCOMPARE(entries(small), 0);
            }
        }
    }

    // A batch may take a JPEG's Exif thumbnail as a stand-in, which never reaches the shared
    // cache; lane Later then brings the true thumbnail and stores it there.
    void standInThenTrueThumbnail()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
        const ThumbnailCache cache(ThumbnailCache::DefaultRoot(), kEveryEntry);
        QImage photo(1600, 1200, QImage::Format_RGB32), preview(160, 120, QImage::Format_RGB32);
        photo.fill(qRgb(220, 30, 30));
        preview.fill(qRgb(30, 30, 220));
        const std::string path = QFile::encodeName(home.filePath("p.jpg")).toStdString();
        QFile file(Text(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fixtures::WithExifThumbnail(fixtures::Encode(photo, "jpeg", 90),
                                               fixtures::Encode(preview, "jpeg", 90)));
        file.close();
        // A capture time too, read from the file though only its head is decoded.
        const bool dated = QProcess::execute(QStringLiteral("exiv2"),
                                             {QStringLiteral("-M"),
                                              QStringLiteral("set Exif.Photo.DateTimeOriginal "
                                                             "2021:05:06 07:08:09"),
                                              Text(path)})
                           == 0;
        const auto noEntry = [&] {
            for (int bucket = 0; bucket < ThumbnailCache::kBucketCount; ++bucket)
                if (QFile::exists(Text(cache.EntryPath(path, bucket))))
                    return false;
            return true;
        };

        ThumbnailPool pool(2, cache);
        pool.Start({{path, true, true}, {m_jobs[1].path, true, true}}, QSize(100, 75), 0);
        const ThumbnailResult standIn = Next(pool);
        QCOMPARE(standIn.status, Status::Picture);
        QVERIFY(standIn.standIn);
        QCOMPARE(qBlue(standIn.image.pixel(50, 37)) > 180, true);
        QVERIFY(standIn.times.file.Known());
        if (dated)
            QVERIFY(standIn.times.capture != standIn.times.modified);
        else
            qWarning("exiv2 not installed: capture time not checked");
        const ThumbnailResult png = Next(pool);
        QVERIFY(!png.standIn); // no stand-in but in a JPEG
        QVERIFY(noEntry());

        const Ticket ticket = pool.Request({path, true, false}, QSize(100, 75), 0, Urgency::Later);
        std::vector<std::pair<Ticket, ThumbnailResult>> done;
        const auto taken = [&] {
            for (auto &result : pool.TakeLater())
                done.push_back(std::move(result));
            return done.size();
        };
        QTRY_COMPARE(taken(), std::size_t(1));
        QCOMPARE(done[0].first, ticket);
        const ThumbnailResult &truePicture = done[0].second;
        QCOMPARE(truePicture.status, Status::Picture);
        QVERIFY(!truePicture.standIn);
        QVERIFY(qRed(truePicture.image.pixel(50, 37)) > 180);
        QVERIFY(QFile::exists(Text(cache.EntryPath(path, 0))));
        QCOMPARE(pool.Tickets(), std::size_t(0));

        // Dropped in bulk: queued ones go, and nothing comes back.
        for (int i = 0; i < 5; ++i)
            pool.Request({path, true, false}, QSize(100, 75), 0, Urgency::Later);
        pool.DropLater();
        QCOMPARE(pool.LaterPending(), std::size_t(0));
        QTRY_VERIFY(pool.HelperPids().empty());
        QVERIFY(pool.TakeLater().empty());
    }

    // The urgent lane: a single request is served ahead of the batch by the worker that
    // finishes its file first, lane Now ahead of lane Soon.
    void urgentAheadOfBatch()
    {
        const std::string slow = WriteSlow();
        ThumbnailPool pool(1);
        pool.Start(std::vector<ThumbnailJob>(6, {slow, true}), QSize(5, 4), 0);
        const Ticket ticket = pool.Request(m_jobs[1], QSize(30, 20), 0, Urgency::Now);
        QVERIFY(ticket != 0);
        QCOMPARE(pool.Tickets(), std::size_t(1));
        const ThumbnailResult urgent = Wait(pool, ticket);
        QCOMPARE(urgent.status, Status::Picture);
        QCOMPARE(urgent.image.pixel(2, 2), ColorOf(1));
        QCOMPARE(pool.Take(ticket, 0).status, Status::Exhausted); // handed out once
        // The one worker took the urgent file right after the file in its hands.
        int ready = 0;
        while (pool.TakeWithin(0).status == Status::Picture)
            ++ready;
        QVERIFY2(ready <= 1, qPrintable(QString::number(ready)));
        pool.Cancel();

        // Now ahead of Soon, whatever the order asked in.
        const Ticket busy = pool.Request({slow, true}, QSize(5, 4), 0, Urgency::Now);
        const Ticket later = pool.Request({slow, true}, QSize(5, 4), 0, Urgency::Soon);
        const Ticket first = pool.Request(m_jobs[2], QSize(5, 4), 0, Urgency::Soon);
        pool.Hurry(first);
        QCOMPARE(Wait(pool, first).status, Status::Picture);
        QCOMPARE(pool.Take(later, 0).status, Status::NotReady);
        pool.Drop(busy);
        pool.Drop(later);
        QCOMPARE(pool.Tickets(), std::size_t(0));
        QCOMPARE(pool.Take(later, 0).status, Status::Exhausted);
    }

    // A dropped ticket's result is thrown away, also one that was decoding; a file that gives
    // no picture says why.
    void droppedTicketsHoldNothing()
    {
        ThumbnailPool pool(2);
        std::vector<Ticket> tickets;
        for (int i = 0; i < 8; ++i)
            tickets.push_back(pool.Request(m_jobs[std::size_t(i)], QSize(400, 300), 0,
                                           i % 2 ? Urgency::Soon : Urgency::Now));
        for (std::size_t i = 0; i < tickets.size(); i += 2)
            pool.Drop(tickets[i]);
        for (std::size_t i = 1; i < tickets.size(); i += 2) {
            const ThumbnailResult result = Wait(pool, tickets[i]);
            QCOMPARE(result.status, m_expectPicture[i] ? Status::Picture : Status::NoPicture);
            if (!m_expectPicture[i])
                QCOMPARE(result.missing,
                         m_jobs[i].decode ? Missing::Vanished : Missing::Unsupported);
        }
        QTRY_COMPARE(pool.Tickets(), std::size_t(0));
    }

    // Standby keeps one helper running while nothing is asked; off, it ends and is reaped.
    void standbyKeepsOneHelper()
    {
        ThumbnailPool pool(2);
        QVERIFY(pool.HelperPids().empty());
        pool.SetStandby(true);
        QTRY_COMPARE(pool.HelperPids().size(), std::size_t(1));
        const pid_t helper = pool.HelperPids().front();
        const Ticket ticket = pool.Request(m_jobs[0], QSize(8, 6), 0, Urgency::Now);
        QCOMPARE(Wait(pool, ticket).status, Status::Picture);
        QCOMPARE(pool.HelperPids(), std::vector<pid_t>{helper}); // the same helper served it
        pool.SetStandby(false);
        QTRY_VERIFY(pool.HelperPids().empty());
        QTRY_VERIFY(::kill(helper, 0) != 0); // ended and reaped: no zombie either
    }

    // A helper keeps what a large picture took while files come, and gives it back once none
    // has come for a while.
    void idleHelperGivesMemoryBack()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("ASan's allocator keeps what was freed, in its quarantine");
#endif
        // libheif holds the whole picture several times over while decoding it.
        QImage large(3000, 2000, QImage::Format_RGB32);
        large.fill(qRgb(10, 120, 200));
        QString why;
        const QByteArray heic = fixtures::Heif(large, {}, &why);
        if (heic.isEmpty())
            QSKIP(qPrintable(why));
        const QString name = m_dir.filePath(QStringLiteral("large.heic"));
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(heic);
        f.close();
        ThumbnailPool pool(1);
        pool.SetStandby(true);
        QTRY_COMPARE(pool.HelperPids().size(), std::size_t(1));
        const pid_t helper = pool.HelperPids().front();
        const ThumbnailJob job{QFile::encodeName(name).toStdString(), true};
        QCOMPARE(Wait(pool, pool.Request(job, QSize(100, 75), 0, Urgency::Now)).status,
                 Status::Picture);
        QCOMPARE(pool.HelperPids(), std::vector<pid_t>{helper});
        QTRY_VERIFY_WITH_TIMEOUT(
            [helper] {
                const long resident = ResidentMiB(helper);
                return resident >= 0 && resident < 32;
            }(),
            5000);
    }

    // A helper decodes for someone looking at normal priority; its first batch work puts it
    // below the GUI thread for good.
    void lookingBeforeBatchPriority()
    {
        ThumbnailPool pool(1);
        pool.SetStandby(true);
        QTRY_COMPARE(pool.HelperPids().size(), std::size_t(1));
        const pid_t helper = pool.HelperPids().front();
        const int start = Niceness(helper);
        for (const Urgency lane : {Urgency::Now, Urgency::Soon})
            QCOMPARE(Wait(pool, pool.Request(m_jobs[0], QSize(8, 6), 0, lane)).status,
                     Status::Picture);
        QCOMPARE(Niceness(helper), start);
        pool.Start({m_jobs[0], m_jobs[1]}, QSize(8, 6), 0);
        QCOMPARE(Next(pool).status, Status::Picture);
        QCOMPARE(Next(pool).status, Status::Picture);
        QCOMPARE(pool.HelperPids(), std::vector<pid_t>{helper});
        QCOMPARE(Niceness(helper), std::min(start + 5, 19));
        QCOMPARE(Wait(pool, pool.Request(m_jobs[0], QSize(8, 6), 0, Urgency::Now)).status,
                 Status::Picture);
        QCOMPARE(Niceness(helper), std::min(start + 5, 19));
    }

    void destroyedWhileDecoding()
    {
        for (int round = 0; round < 5; ++round) {
            ThumbnailPool pool(2);
            pool.Start(m_jobs, QSize(5, 4), 0);
            if (round % 2)
                pool.TakeWithin(50);
            if (round >= 3) {
                pool.SetStandby(true);
                pool.Request({WriteSlow(), true}, QSize(5, 4), 0, Urgency::Now);
            }
        } // the destructor cancels and waits for the workers
    }

private:
    std::string WriteSlow()
    {
        const QString path = m_dir.filePath(QStringLiteral("slow.tga"));
        if (!QFile::exists(path)) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(slowpicture::Bytes()) <= 0)
                qFatal("cannot write %s", qPrintable(path));
        }
        return QFile::encodeName(path).toStdString();
    }

    static ThumbnailResult Wait(ThumbnailPool &pool, Ticket ticket)
    {
        for (;;) {
            ThumbnailResult result = pool.Take(ticket, 5);
            if (result.status != Status::NotReady)
                return result;
        }
    }
};

QTEST_GUILESS_MAIN(TestThumbnailPool)
#include "tst_thumbnailpool.moc"
