// The decoder helpers as processes: a helper that crashes, hangs, is killed from outside or
// by its filter costs one file and the load goes on; none is left behind, alive or as a
// zombie, and no descriptor leaks; confined helpers give exactly what decoding in this
// process gives, over the whole image corpus.
#include "../decode/fixtures.h"
#include "decode/handover.h"
#include "thumbnails/thumbnailpool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrelo;

namespace {

using Status = ThumbnailResult::Status;

const QSize kSize(100, 75);

// Child processes of every thread of this process, zombies included.
std::vector<pid_t> Children()
{
    std::vector<pid_t> pids;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream list(("/proc/self/task/" + task + "/children").toStdString());
        for (pid_t pid; list >> pid;)
            pids.push_back(pid);
    }
    return pids;
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size());
}

bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

ThumbnailResult Next(ThumbnailPool &pool)
{
    for (;;) {
        ThumbnailResult result = pool.TakeWithin(5);
        if (result.status != Status::NotReady)
            return result;
    }
}

DecoderSettings Settings(int budgetMs = 12'000)
{
    DecoderSettings settings;
    settings.budgetMs = budgetMs;
    return settings;
}

// Decodes jobs with workers threads in this process and in confined helpers side by side:
// status, reason, pixels and capture time must agree. *pictures counts the pictures.
void CompareWithInProcess(const std::vector<ThumbnailJob> &jobs, int workers, int *pictures,
                          QSize size = kSize)
{
    DecoderSettings inProcess;
    inProcess.inProcess = true;
    ThumbnailPool here(workers, ThumbnailCache({}), inProcess);
    ThumbnailPool confined(workers, ThumbnailCache({}), Settings());
    here.Start(jobs, size, qRgb(10, 20, 30));
    confined.Start(jobs, size, qRgb(10, 20, 30));
    for (const ThumbnailJob &job : jobs) {
        const ThumbnailResult want = Next(here);
        const ThumbnailResult got = Next(confined);
        const QByteArray name = QByteArray::fromStdString(job.path);
        QVERIFY2(got.status == want.status, name);
        QVERIFY2(got.missing == want.missing, name + " " + MissingName(got.missing).data());
        QVERIFY2(got.image == want.image, name);
        QVERIFY2(got.times.capture == want.times.capture, name);
        *pictures += got.status == Status::Picture;
    }
}

} // namespace

class TestDecoderHelpers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(DecoderProgramProblem(DecoderProgram()).empty(),
                 DecoderProgramProblem(DecoderProgram()).c_str());
        // Only this test's files misbehave on purpose.
        ::setenv("TAVRELO_DECODER_TEST_HOOKS", "1", 1);
    }

    void faultCostsOneFile_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<int>("budgetMs");
        QTest::addColumn<bool>("killFromOutside");
        QTest::addColumn<Missing>("want");
        QFile htj2k(QStringLiteral(TAVRELO_TEST_DATA "/htj2k-mel-abort.j2c"));
        QVERIFY(htj2k.open(QIODevice::ReadOnly));
        QTest::newRow("library assert (damaged HTJ2K)")
            << htj2k.readAll() << 12'000 << false << Missing::Damaged;
        QTest::newRow("abort") << QByteArray("TAVRELO-HOOK:abort") << 12'000 << false
                               << Missing::Damaged;
        QTest::newRow("filter kills an open")
            << QByteArray("TAVRELO-HOOK:open") << 12'000 << false << Missing::Damaged;
        QTest::newRow("hangs past the budget")
            << QByteArray("TAVRELO-HOOK:sleep") << 1'000 << false << Missing::TimeLimit;
        QTest::newRow("killed from outside")
            << QByteArray("TAVRELO-HOOK:sleep") << 60'000 << true << Missing::Damaged;
    }

    void faultCostsOneFile()
    {
        QFETCH(QByteArray, bad);
        QFETCH(int, budgetMs);
        QFETCH(bool, killFromOutside);
        QFETCH(Missing, want);
        QTemporaryDir dir;
        const QByteArray good = fixtures::Encode(fixtures::Quadrants(64, 48), "PNG");
        std::vector<ThumbnailJob> jobs;
        for (int i = 0; i < 6; ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1.pic").arg(i));
            QVERIFY(Write(path, i == 2 ? bad : good));
            jobs.push_back({QFile::encodeName(path).toStdString(), true});
        }
        const int descriptors = OpenDescriptors();
        {
            // One worker, so that the helper in trouble is the only child.
            ThumbnailPool pool(1, ThumbnailCache({}), Settings(budgetMs));
            pool.Start(jobs, kSize, qRgb(0, 0, 0));
            for (int i = 0; i < 6; ++i) {
                if (i == 2 && killFromOutside) {
                    QTRY_COMPARE(Children().size(), std::size_t(1));
                    QTest::qWait(200); // it has the file by now
                    QCOMPARE(::kill(Children().front(), SIGKILL), 0);
                }
                const ThumbnailResult result = Next(pool);
                QCOMPARE(result.status, i == 2 ? Status::NoPicture : Status::Picture);
                if (i == 2)
                    QCOMPARE(MissingName(result.missing), MissingName(want));
            }
            QCOMPARE(Next(pool).status, Status::Exhausted);
            pool.Cancel();
            QTRY_VERIFY(Children().empty());
        }
        QVERIFY(Children().empty());
        QCOMPARE(OpenDescriptors(), descriptors);
    }

    // A cancel ends helpers in the middle of their files, at once. While they work, they
    // run confined.
    void cancelEndsHelpers()
    {
        QTemporaryDir dir;
        std::vector<ThumbnailJob> jobs;
        for (int i = 0; i < 4; ++i) {
            const QString path = dir.filePath(QStringLiteral("s%1.pic").arg(i));
            QVERIFY(Write(path, "TAVRELO-HOOK:sleep"));
            jobs.push_back({QFile::encodeName(path).toStdString(), true});
        }
        ThumbnailPool pool(2, ThumbnailCache({}), Settings(60'000));
        pool.Start(jobs, kSize, qRgb(0, 0, 0));
        QTRY_COMPARE(Children().size(), std::size_t(2));
        const auto status = [](pid_t helper) {
            QFile file(QStringLiteral("/proc/%1/status").arg(helper));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        for (const pid_t helper : Children()) {
            // A filter is in force (Seccomp 2) once the helper has started up.
            QTRY_VERIFY2(status(helper).contains("\nSeccomp:\t2\n"), status(helper));
            QVERIFY(status(helper).contains("\nNoNewPrivs:\t1\n"));
        }
        pool.Cancel();
        QCOMPARE(pool.TakeWithin(0).status, Status::Cancelled);
        QTRY_VERIFY_WITH_TIMEOUT(Children().empty(), 2000);
    }

    // Helpers start confined and, when the program closes their sockets, leave with status 0,
    // their filter intact; neither their start nor their end makes a call the filter forbids.
    // Both race with a helper's own threads: hence helpers started several at once, in rounds.
    void helpersStartAndLeaveConfined()
    {
        const std::string program = DecoderProgram();
        constexpr int kAtOnce = 6;
        for (int round = 0; round < 5; ++round) {
            std::vector<std::pair<pid_t, int>> helpers; // pid, the program's end of its socket
            for (int k = 0; k < kAtOnce; ++k) {
                int pair[2];
                QCOMPARE(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
                const pid_t helper = ::fork();
                if (helper == 0) {
                    ::dup2(pair[1], kHelperSocket);
                    ::fcntl(kHelperSocket, F_SETFD,
                            0); // kept across exec, even where dup2 did nothing
                    ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
                    ::_exit(127);
                }
                QVERIFY(helper > 0);
                ::close(pair[1]);
                helpers.emplace_back(helper, pair[0]);
            }
            for (const auto &[helper, socket] : helpers) {
                const auto status = [helper] {
                    QFile file(QStringLiteral("/proc/%1/status").arg(helper));
                    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                };
                // A helper killed meanwhile is a zombie without a filter line.
                QTRY_VERIFY(status().contains("\nSeccomp:\t2\n")
                            || status().contains("\nState:\tZ"));
                ::close(socket);
                int wait = 0;
                QCOMPARE(::waitpid(helper, &wait, 0), helper);
                QVERIFY2(WIFEXITED(wait),
                         qPrintable(QStringLiteral("round %1: ended by signal %2")
                                        .arg(round)
                                        .arg(WIFSIGNALED(wait) ? WTERMSIG(wait) : 0)));
                QCOMPARE(WEXITSTATUS(wait), 0);
            }
        }
    }

    void missingProgram()
    {
        DecoderSettings settings;
        settings.program = "/nonexistent/tavrelo-decoder";
        QVERIFY(DecoderProgramProblem(settings.program).find("/nonexistent/tavrelo-decoder")
                != std::string::npos);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.png"));
        QVERIFY(Write(path, fixtures::Encode(fixtures::Quadrants(64, 48), "PNG")));
        ThumbnailPool pool(1, ThumbnailCache({}), settings);
        pool.Start({{QFile::encodeName(path).toStdString(), true}}, kSize, qRgb(0, 0, 0));
        const ThumbnailResult result = Next(pool);
        QCOMPARE(result.status, Status::NoPicture);
        QCOMPARE(MissingName(result.missing), MissingName(Missing::DecoderFailure));
        QVERIFY(result.times.modified != kUnknownFileTime); // the file itself was there
    }

    // A relative name in TAVRELO_DECODER is taken from the working folder, not passed over.
    void relativeProgramName()
    {
        const QByteArray was = qgetenv("TAVRELO_DECODER");
        qputenv("TAVRELO_DECODER", "bin/helper");
        const std::string program = DecoderProgram();
        qputenv("TAVRELO_DECODER", was);
        QCOMPARE(QString::fromStdString(program), QDir::currentPath() + "/bin/helper");
    }

    // Confined, every file of the corpus gives what it gives in this process: the same
    // picture, the same reason, the same capture time. A lazy load after confinement would
    // end a helper and show up here as a difference.
    void sameAsInProcessOverTheCorpus()
    {
        const QString corpus = QStringLiteral(TAVRELO_SHARED_DIR "/corpus");
        if (!QFile::exists(corpus + "/MANIFEST.tsv"))
            QSKIP("the image corpus (../shared/corpus) is not beside the checkout");
        std::vector<ThumbnailJob> jobs;
        QDirIterator files(corpus, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!path.endsWith(QLatin1String(".tsv")) && !path.endsWith(QLatin1String(".md")))
                jobs.push_back({QFile::encodeName(path).toStdString(), true});
        }
        QVERIFY(jobs.size() > 500);
        int pictures = 0;
        CompareWithInProcess(jobs, 2, &pictures);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(pictures > 400);
    }

    // Pictures of a megabyte and more come back in the memory the helper keeps and decodes
    // into, one after the other: streamed and turned JPEGs, a PNG and a picture smaller than
    // the request each give what decoding in this process gives (none is overwritten by the
    // next), and no mapping or descriptor outlives the load.
    void largePicturesHandedOver()
    {
        QTemporaryDir dir;
        using namespace fixtures;
        const QImage photo = Quadrants(1800, 1200);
        const QByteArray jpeg = Encode(photo, "JPG", 90);
        const std::pair<const char *, QByteArray> files[] = {
            {"streamed.jpg", jpeg},
            {"turned.jpg", WithExifOrientation(jpeg, 6)},
            {"mirrored.jpg", WithExifOrientation(jpeg, 2)},
            {"picture.png", Encode(photo, "PNG")},
            {"small.png", Encode(Quadrants(300, 200), "PNG")},
        };
        std::vector<ThumbnailJob> jobs;
        for (const auto &[name, bytes] : files) {
            QVERIFY(Write(dir.filePath(name), bytes));
            jobs.push_back({QFile::encodeName(dir.filePath(name)).toStdString(), true});
        }
        const int descriptors = OpenDescriptors();
        int pictures = 0;
        CompareWithInProcess(jobs, 1, &pictures, QSize(1400, 1000));
        QCOMPARE(pictures, int(jobs.size()));
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        QVERIFY(!maps.readAll().contains("memfd:tavrelo"));
        QCOMPARE(OpenDescriptors(), descriptors);
    }

    // The fuzz seeds of the newer formats (seed-*: HEIF, AVIF, WebP, JPEG XL, GIF, JP2, DNG,
    // a CR2-like TIFF) decode in a confined helper as in this process, so none of their
    // libraries starts a thread or opens a file there. (The other seeds include library
    // asserts, which would end this process.)
    void sameAsInProcessOverTheSeeds()
    {
        std::vector<ThumbnailJob> jobs;
        QDirIterator files(QStringLiteral(TAVRELO_FUZZ_SEEDS), {QStringLiteral("seed-*")},
                           QDir::Files);
        while (files.hasNext())
            jobs.push_back({QFile::encodeName(files.next()).toStdString(), true});
        QVERIFY(jobs.size() >= 13);
        int pictures = 0;
        CompareWithInProcess(jobs, 1, &pictures);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pictures, int(jobs.size()));
    }
};

QTEST_GUILESS_MAIN(TestDecoderHelpers)
#include "tst_decoderhelpers.moc"
