// Capture times from real files whose tags the exiv2 command-line tool writes.
#include "../decode/fixtures.h"
#include "board/entrylist.h"
#include "thumbnails/filetimes.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

using namespace tavrelo;
using namespace fixtures;

namespace {

// Times in this test are nanoseconds since 1970 in UTC, so one second is 1000000000.
constexpr qint64 kSecond = 1000000000;
// Every file's modification time: the fallback.
constexpr qint64 kModified = 1600000000 * kSecond + 123456789;

// timegm() reads the fields as UTC whatever TZ says, so expected values do not shift with the zone
// set in initTestCase(); mktime() would apply it. struct tm counts years from 1900 and months from
// 0: May 2023 is 123 and 4.
qint64 Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return qint64(::timegm(&tm)) * kSecond;
}

} // namespace

// Each row of captureTime_data() builds one picture file, has exiv2 tag it, may damage it, and
// then reads its times twice, from the path and from memory.
class TestCaptureTime : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void captureTime_data();
    void captureTime();
    void notARegularFile();

private:
    // Shared by the rows of captureTime(), which name their files after the row, so row names must
    // stay distinct and usable as file names.
    QTemporaryDir m_dir;
};

// QtTest runs this once, before the first test. POSIX zone strings count hours westward, hence the
// minus sign for a zone east of UTC, and tzset() makes the C library take up the new value.
void TestCaptureTime::initTestCase()
{
    // A fixed zone three hours east of UTC, so that local time and UTC differ.
    qputenv("TZ", "TST-3");
    ::tzset();
    QVERIFY(m_dir.isValid());
    InitCaptureTimeReading();
}

void TestCaptureTime::captureTime_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QStringList>("tags"); // exiv2 -M commands
    QTest::addColumn<bool>("damage");      // break the EXIF block after writing it
    QTest::addColumn<qint64>("expected");
    // Added to a time without an offset tag: 10:00 on the camera's clock becomes 07:00 UTC.
    const qint64 local = -3 * 3600 * kSecond; // from local time to UTC
    // The sub-second tag holds the digits after the decimal point, so "25" is a quarter of a
    // second, not 25 milliseconds.
    QTest::newRow("JPEG with sub-seconds, local time")
        << QByteArray("JPEG")
        << QStringList{"set Exif.Photo.DateTimeOriginal 2023:05:01 10:00:00",
                       "set Exif.Photo.SubSecTimeOriginal 25"}
        << false << Utc(2023, 5, 1, 10, 0, 0) + local + kSecond / 4;
    // Camera A shows the later clock time, but was used earlier.
    QTest::newRow("camera A, UTC+2")
        << QByteArray("JPEG")
        << QStringList{"set Exif.Photo.DateTimeOriginal 2023:05:01 11:00:00",
                       "set Exif.Photo.OffsetTimeOriginal +02:00"}
        << false << Utc(2023, 5, 1, 9, 0, 0);
    // 08:00 at four hours behind UTC is 12:00 UTC, three hours after camera A's 09:00, and "5"
    // adds half a second.
    QTest::newRow("camera B, UTC-4")
        << QByteArray("JPEG")
        << QStringList{"set Exif.Photo.DateTimeOriginal 2023:05:01 08:00:00",
                       "set Exif.Photo.OffsetTimeOriginal -04:00",
                       "set Exif.Photo.SubSecTimeOriginal 5"}
        << false << Utc(2023, 5, 1, 12, 0, 0) + kSecond / 2;
    QTest::newRow("original time wins over the file's time")
        << QByteArray("JPEG")
        << QStringList{"set Exif.Image.DateTime 2024:01:01 00:00:00",
                       "set Exif.Photo.DateTimeOriginal 2023:05:01 10:00:00"}
        << false << Utc(2023, 5, 1, 10, 0, 0) + local;
    QTest::newRow("Image.DateTime alone")
        << QByteArray("JPEG") << QStringList{"set Exif.Image.DateTime 2020:01:02 03:04:05"} << false
        << Utc(2020, 1, 2, 3, 4, 5) + local;
    // The explicit +00:00 must beat the local zone, which would give 20:59:59.
    QTest::newRow("TIFF") << QByteArray("TIFF")
                          << QStringList{"set Exif.Photo.DateTimeOriginal 2019:12:31 23:59:59",
                                         "set Exif.Photo.OffsetTimeOriginal +00:00"}
                          << false << Utc(2019, 12, 31, 23, 59, 59);
    QTest::newRow("no EXIF") << QByteArray("JPEG") << QStringList() << false << kModified;
    QTest::newRow("zero date") << QByteArray("JPEG")
                               << QStringList{"set Exif.Photo.DateTimeOriginal 0000:00:00 00:00:00"}
                               << false << kModified;
    // Month 13, day 45 and hour 99 do not exist, so the next tag is used before the modification
    // time is.
    QTest::newRow("damaged value, file time used")
        << QByteArray("JPEG")
        << QStringList{"set Exif.Photo.DateTimeOriginal 2023:13:45 99:00:00",
                       "set Exif.Image.DateTime 2020:01:02 03:04:05"}
        << false << Utc(2020, 1, 2, 3, 4, 5) + local;
    QTest::newRow("damaged EXIF block")
        << QByteArray("JPEG") << QStringList{"set Exif.Photo.DateTimeOriginal 2023:05:01 10:00:00"}
        << true << kModified;
}

void TestCaptureTime::captureTime()
{
    QFETCH(QByteArray, format);
    QFETCH(QStringList, tags);
    QFETCH(bool, damage);
    QFETCH(qint64, expected);

    const QString path = m_dir.filePath(QString(QTest::currentDataTag()) + '.' + format);
    const QImage picture = Quadrants(32, 24);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(format == "TIFF" ? Tiff(picture) : Encode(picture, "JPEG"));
    file.close();
    if (!tags.isEmpty()) {
        QStringList arguments;
        // Each command is a single argument with -M in front; no shell is involved, so its spaces
        // need no quoting.
        for (const QString &tag : tags)
            arguments << "-M" + tag;
        QProcess exiv2;
        exiv2.start("exiv2", arguments << path);
        QVERIFY2(exiv2.waitForFinished() && exiv2.exitCode() == 0,
                 "the exiv2 tool (scripts/deps.sh test) could not write the tags");
    }
    if (damage) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The length is given because the zero bytes would otherwise end the literal early.
        const qsizetype exif = bytes.indexOf(QByteArray("Exif\0\0", 6));
        QVERIFY(exif > 0);
        // Overwrites the TIFF header that follows the marker: byte order, magic number and offset
        // of the first directory. Eight bytes replace eight, so the JPEG's segment lengths still
        // hold.
        bytes.replace(exif + 6, 8, "\x12\x34\xff\xff\xff\xff\xff\x7f");
        // readAll() left the position at the end, where write() would append a second copy.
        file.seek(0);
        file.write(bytes);
        file.close();
    }
    // Comes after the last write, since writing would set a new modification time. UTIME_OMIT
    // leaves the access time alone.
    const timespec times[2] = {{0, UTIME_OMIT}, {kModified / kSecond, kModified % kSecond}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);

    const std::string bytesPath = QFile::encodeName(path).toStdString();
    const FileTimes fromFile = ReadFileTimes(bytesPath);
    QCOMPARE(fromFile.capture, expected);
    QCOMPARE(fromFile.modified, kModified);
    // From the bytes already in memory: the same.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const FileTimes fromMemory = ReadFileTimes(
        bytesPath, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    QCOMPARE(fromMemory.capture, expected);
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
// open would hang the test.
void TestCaptureTime::notARegularFile()
{
    const std::string fifo = QFile::encodeName(m_dir.filePath("fifo")).toStdString();
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const FileTimes times = ReadFileTimes(fifo); // must not block
    QCOMPARE(times.capture, kNoTime);
    QCOMPARE(ReadFileTimes(fifo + "-missing").modified, kNoTime);
    QCOMPARE(ExifCaptureTime(nullptr, 0), std::nullopt);
}

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCaptureTime)
#include "tst_filetimes.moc"
