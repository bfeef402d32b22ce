// Two-phase loading in the real window: the board shows the cameras' own previews at once and
// replaces each with the true thumbnail in the background, whatever happens to the entries
// meanwhile; closing the window stops it.

#include "../decode/encoders.h"
#include "../decode/fixtures.h"
#include "app/thumbrefiner.h"
#include "appfixture.h"

#include <QLabel>
#include <QThread>

using namespace tavrelo;
using namespace fixtures;
using namespace tavrelo::test;

namespace {

// The true colour of photo i; every preview shows kPreview instead.
QColor PhotoColour(int i)
{
    return QColor::fromHsv((i * 40) % 360, 255, 220);
}
const QColor kPreview(128, 128, 128);

// count JPEGs P00.jpg, ... of size whose Exif thumbnails are another picture of the same
// proportions; noisy ones take longer to decode, as photos do.
std::vector<std::string> MakePhotos(const QTemporaryDir &dir, int count, QSize size,
                                    bool noisy = false)
{
    QImage preview(160, 160 * size.height() / size.width(), QImage::Format_RGB32);
    preview.fill(kPreview);
    const QByteArray previewJpeg = Encode(preview, "jpeg", 90);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        QImage photo(size, QImage::Format_RGB32);
        photo.fill(PhotoColour(i));
        quint32 seed = quint32(i) * 2654435761u + 1;
        for (int y = 0; noisy && y < photo.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
            for (int x = 0; x < photo.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int n = int(seed >> 28) - 8; // -8..7: the centre's colour stays near
                line[x] = qRgb(std::clamp(qRed(line[x]) + n, 0, 255),
                               std::clamp(qGreen(line[x]) + n, 0, 255),
                               std::clamp(qBlue(line[x]) + n, 0, 255));
            }
        }
        const QString path = dir.filePath(QStringLiteral("P%1.jpg").arg(i, 2, 10, QChar('0')));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(WithExifThumbnail(Encode(photo, "jpeg", 80), previewJpeg)) <= 0)
            qFatal("cannot write %s", qPrintable(path));
        paths.push_back(Bytes(path));
    }
    return paths;
}

int PhotoIndex(const Entry &entry)
{
    return QString::fromStdString(FilePart(entry.path)).mid(1, 2).toInt();
}

QRgb Centre(AppState &state, const Entry &entry)
{
    const QImage image = state.thumbs.Pixmap(entry.image).toImage();
    return image.pixel(image.width() / 2, image.height() / 2);
}

long StandIns(AppState &state)
{
    long count = 0;
    for (const Entry &entry : state.list)
        count += state.thumbs.StandIn(entry.image) != 0 ? 1 : 0;
    return count;
}

} // namespace

class TestTwoPhase : public QObject
{
    Q_OBJECT
private slots:
    // Stand-ins first; then each entry gets its own true picture, although entries were
    // removed and moved meanwhile; a size change does it again at the new size.
    void standInsAreReplacedInPlace()
    {
        QTemporaryDir dir;
        std::vector<std::string> paths = MakePhotos(dir, 12, QSize(1200, 900));
        paths.push_back(Bytes(WritePicture(dir.filePath("Q.png"), Qt::yellow, "PNG")));
        App app;
        app.Show();
        app.Add(paths);
        AppState &state = app.state;
        QCOMPARE(state.list.Size(), 13L);
        const ThumbRefiner &refiner = app.Controller().Refiner();
        QCOMPARE(refiner.Total(), 12L); // the PNG has no stand-in: decoded at once
        QVERIFY(Near(Centre(state, state.list[12]), Qt::yellow));
        QVERIFY(app.window.isEnabled());

        // Meanwhile: one removed, one moved to the front.
        state.list[0].state = SelectionState::Selected;
        app.Controller().RemoveSelected();
        state.list[10].state = SelectionState::Selected;
        app.Controller().MoveSelectedTo(0);

        QTRY_VERIFY_WITH_TIMEOUT(!refiner.Running(), 20000);
        QCOMPARE(StandIns(state), 0L);
        for (const Entry &entry : state.list) {
            if (PhotoIndex(entry) < 12 && FilePart(entry.path)[0] == 'P')
                QVERIFY2(Near(Centre(state, entry), PhotoColour(PhotoIndex(entry))),
                         entry.path.c_str());
        }
        QVERIFY(app.window.findChild<QLabel *>("refining")->isHidden());
        // The removed one was refined too, where the history keeps it.
        app.Controller().Undo();
        app.Controller().Undo();
        QCOMPARE(PhotoIndex(state.list[0]), 0);
        QVERIFY(Near(Centre(state, state.list[0]), PhotoColour(0)));

        QCOMPARE(app.Controller().ApplyThumbSize("160x120"), BoardController::SizeOutcome::Applied);
        QTRY_VERIFY_WITH_TIMEOUT(!refiner.Running(), 20000);
        QCOMPARE(StandIns(state), 0L);
        for (long i = 0; i < 12; ++i) {
            const Entry &entry = state.list[i];
            QCOMPARE(state.thumbs.Pixmap(entry.image).size(), QSize(160, 120));
            QVERIFY(Near(Centre(state, entry), PhotoColour(PhotoIndex(entry))));
        }
    }

    // What phase one takes is final where it is the file's own small picture or our cache's:
    // a HEIC's thumbnail item and a RAW's preview are never refined, and a reload takes every
    // true thumbnail from the cache.
    void finalPicturesInPhaseOne()
    {
        QTemporaryDir dir, cache;
        std::vector<std::string> paths = MakePhotos(dir, 4, QSize(1200, 900));
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QString why;
        const QByteArray heic = Heif(picture, {false, 160, 1, 0, nullptr, false}, &why);
        if (heic.isEmpty())
            QSKIP(qPrintable(why));
        QImage grey(640, 480, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        picture.fill(Qt::blue);
        for (const auto &[name, bytes] :
             {std::pair{"H.heic", heic}, std::pair{"R.dng", Dng(grey, picture)}}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
            paths.push_back(Bytes(file.fileName()));
        }
        for (const bool reload : {false, true}) {
            // Entries for these small photos too: here the cache is a source of final pictures.
            App app(ThumbStore::DefaultBudget(),
                    ThumbnailCache(Bytes(cache.path()), ThumbnailCache::Writes::Always));
            app.Show();
            app.Add(paths);
            AppState &state = app.state;
            QCOMPARE(state.list.Size(), 6L);
            const ThumbRefiner &refiner = app.Controller().Refiner();
            QCOMPARE(refiner.Total(), reload ? 0L : 4L);
            QVERIFY(Near(Centre(state, state.list[4]), Qt::red));
            QVERIFY(Near(Centre(state, state.list[5]), Qt::blue));
            QTRY_VERIFY_WITH_TIMEOUT(!refiner.Running(), 20000);
            for (long i = 0; i < 4; ++i)
                QVERIFY(Near(Centre(state, state.list[i]), PhotoColour(int(i))));
        }
    }

    // The entries in view get their true thumbnails first, then the board in order.
    void entriesInViewFirst()
    {
        QTemporaryDir dir;
        const std::vector<std::string> paths = MakePhotos(dir, 40, QSize(1600, 1200), true);
        App app;
        app.Show();
        QCOMPARE(app.Controller().ApplyThumbSize("160x120"), BoardController::SizeOutcome::Applied);
        app.Add(paths);
        AppState &state = app.state;
        const ThumbRefiner &refiner = app.Controller().Refiner();
        QTRY_VERIFY_WITH_TIMEOUT(!refiner.Running(), 20000);
        // A size change brings stand-ins back for all; at the bottom before, the view shows the
        // last entries after it.
        app.Board()->EnsureVisible(39);
        // In which round of taken results each photo lost its stand-in.
        std::vector<int> round(40, -1);
        int rounds = 0;
        QObject::connect(&refiner, &ThumbRefiner::Progress, [&](long done, long) {
            if (done == 0)
                return; // a round starts or stops
            ++rounds;
            for (const Entry &entry : state.list)
                if (round[std::size_t(PhotoIndex(entry))] < 0
                    && state.thumbs.StandIn(entry.image) == 0)
                    round[std::size_t(PhotoIndex(entry))] = rounds;
        });
        QCOMPARE(app.Controller().ApplyThumbSize("100x75"), BoardController::SizeOutcome::Applied);
        const long first = app.Board()->FirstEntryInView();
        const long last = std::min(
            39L, first + app.Board()->Geometry().Columns() * app.Board()->VisibleRows() - 1);
        QVERIFY2(first > 20, "the view should be far from the top");
        QTRY_VERIFY_WITH_TIMEOUT(!refiner.Running(), 20000);
        int inView = 0;
        for (long i = first; i <= last; ++i)
            inView = std::max(inView, round[std::size_t(PhotoIndex(state.list[i]))]);
        // The workers decode side by side: while one still has the last photo in view, each
        // other may finish one from the top, which it took after that one (more only if a
        // worker stalled for a whole decode).
        int ahead = 0;
        for (long i = 0; i < 5; ++i)
            ahead += round[std::size_t(PhotoIndex(state.list[i]))] < inView ? 1 : 0;
        const int others = std::max(1, QThread::idealThreadCount()) - 1;
        QVERIFY2(inView > 0 && ahead <= others,
                 qPrintable(QStringLiteral("in view done in round %1, %2 of the top done before")
                                .arg(inView)
                                .arg(ahead)));
    }

    // A rename while true thumbnails are awaited: they still come, for the files under their
    // new names.
    void renameDuringRefining()
    {
        QTemporaryDir dir;
        const std::vector<std::string> paths = MakePhotos(dir, 40, QSize(2400, 1800));
        App app;
        app.Show();
        app.Add(paths);
        const ThumbRefiner &refiner = app.Controller().Refiner();
        QVERIFY(refiner.Running());
        app.dialogs.patterns.push_back("image_$$$.%END%");
        app.Controller().RenameAll();
        QCOMPARE(FilePart(app.state.list[0].path), std::string("image_000.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(!refiner.Running(), 20000);
        QCOMPARE(StandIns(app.state), 0L);
        for (long i = 0; i < 40; ++i)
            QVERIFY(Near(Centre(app.state, app.state.list[i]), PhotoColour(int(i))));
    }

    // Closing the window while true thumbnails are still awaited ends the work at once, and
    // the decoder helpers with it.
    void closingStopsRefining()
    {
        QTemporaryDir dir;
        const std::vector<std::string> paths = MakePhotos(dir, 40, QSize(2400, 1800));
        App app;
        app.Show();
        app.Add(paths);
        const ThumbRefiner &refiner = app.Controller().Refiner();
        QVERIFY(refiner.Running());
        QTRY_VERIFY(app.window.findChild<QLabel *>("refining")->isVisible());
        QVERIFY(app.window.findChild<QLabel *>("refining")
                    ->text()
                    .startsWith(QStringLiteral("Vorschaubilder werden verfeinert: ")));
        app.window.close();
        QVERIFY(!refiner.Running());
        QCOMPARE(app.state.pool.LaterPending(), std::size_t(0));
        QTRY_VERIFY(app.state.pool.HelperPids().empty());
        QVERIFY(StandIns(app.state) > 0); // it stopped, rather than finished
    }
};

QTEST_MAIN(TestTwoPhase)
#include "tst_twophase.moc"
