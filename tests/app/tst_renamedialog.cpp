// The pattern dialog on the offscreen platform: its texts, the live preview over real files,
// and what it hands back.
#include "app/renamedialog.h"
#include "app/renametexts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;

namespace {

// Files named in dir (empty content); their paths.
std::vector<std::string> MakeFiles(const QTemporaryDir &dir, const std::vector<std::string> &names)
{
    std::vector<std::string> paths;
    for (const std::string &name : names) {
        // Names are appended as raw bytes, so a test can pass a line break or invalid UTF-8. The
        // paths keep the order of names, which fixes the number each file gets in the preview.
        paths.push_back(QFile::encodeName(dir.path()).toStdString() + "/" + name);
        ::close(::open(paths.back().c_str(), O_WRONLY | O_CREAT, 0644));
    }
    return paths;
}

// Replaces the field's text by typing, one key event per character (also beyond ASCII).
void Retype(RenameDialog &dialog, const QString &text)
{
    // Selecting everything first lets the one Backspace clear the field, so an empty text leaves
    // it empty.
    dialog.PatternField()->selectAll();
    QTest::keyClick(dialog.PatternField(), Qt::Key_Backspace);
    // The character travels as the event's text, which is what a line edit inserts, so "ü" needs
    // no key code of its own.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, dialog.PatternField(), Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
}

} // namespace

// QTest finds the tests through the private slots, so a new one must be declared here to run. A
// slot ending in _data fills the table for the test of the same name, which then runs once per row
// and reads its values with QFETCH. Tests that need files make their own temporary folder, so none
// depends on what another left behind.
class TestRenameDialog : public QObject
{
    Q_OBJECT
private slots:
    void texts();
    void previewFollowsTyping_data();
    void previewFollowsTyping();
    void missingSourceDisablesOk();
    void shotsCountAndNeedTheExtension();
    void sharedSidecarsAreTold_data();
    void sharedSidecarsAreTold();
    void oddNamesStayOnTheirRow();
    void summary_data();
    void summary();
    void returnAccepts();
    void escapeCancels();
    void errorQuestion_data();
    void errorQuestion();
};

void TestRenameDialog::texts()
{
    // Declared before the dialog, so the folder and its files are removed only after the dialog is
    // gone.
    QTemporaryDir dir;
    RenameDialog dialog(MakeFiles(dir, {"b.JPG", "a.png", "c.txt"}));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dateinamen ändern"));
    const auto *message = dialog.findChild<QLabel *>(QStringLiteral("message"));
    QVERIFY(message);
    QCOMPARE(message->text().split(QLatin1Char('\n')),
             QStringList({QStringLiteral("Geben Sie an, wie die neuen Dateinamen aussehen sollen. "
                                         "Dabei werden folgende Texte ersetzt:"),
                          QStringLiteral("$$ = Vergebene Nr. (2 stellig)"),
                          QStringLiteral("$$$ = Vergebene Nr. (3 stellig)"),
                          QStringLiteral("%END% = Dateiendung")}));
    QCOMPARE(dialog.PatternField()->text(), QStringLiteral("image_$$$.%END%"));
    // Numbers follow the order of the paths given, from 000, and %END% keeps the case of each
    // extension. The text is there without show() or a wait, so the first plan is made during
    // construction.
    QCOMPARE(dialog.PreviewText(), QStringLiteral("b.JPG → image_000.JPG\n"
                                                  "a.png → image_001.png\n"
                                                  "c.txt → image_002.txt"));
    QCOMPARE(dialog.ProblemText(), QStringLiteral("Keine Konflikte"));
}

void TestRenameDialog::previewFollowsTyping_data()
{
    QTest::addColumn<QString>("pattern");
    // A value ending in "…" stands for a shortened row; the test then looks only for the mark, not
    // for where the cut falls.
    QTest::addColumn<QString>("firstRow");
    QTest::addColumn<QString>("problems");
    // All six files get the name x.jpg; the count leaves out one of them, hence 5.
    QTest::newRow("no placeholders") << "x.jpg"
                                     << "a.jpg → x.jpg"
                                     << "5 Namen kommen doppelt vor";
    // The six targets are p_0.jpg to p_5.jpg, and only p_5.jpg is already in the folder without
    // being part of the batch.
    QTest::newRow("existing target") << "p_$.%END%"
                                     << "a.jpg → p_0.jpg"
                                     << "1 Ziel existiert bereits";
    // The slash makes each of the six names invalid. Without %END% the extension is dropped, so
    // a.jpg becomes just ../0.
    QTest::newRow("leaving the folder") << "../$"
                                        << "a.jpg → ../0"
                                        << "6 ungültige Namen";
    // The run of $ asks for a number as many digits wide, too long for a file name, so all six are
    // invalid. The preview must shorten such a row.
    QTest::newRow("several problems") << "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$"
                                         "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$"
                                         "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$"
                                         "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$"
                                         "$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$"
                                      << "a.jpg → 00000000000000000000000000000000000000000000000…"
                                      << "6 ungültige Namen";
    // Here a.jpg would keep its own name while the other five want it too. It counts towards the
    // duplicates, but not as an existing target, since it belongs to the batch.
    QTest::newRow("keeps its name") << "a.%END%"
                                    << "a.jpg → a.jpg"
                                    << "5 Namen kommen doppelt vor";
}

void TestRenameDialog::previewFollowsTyping()
{
    QFETCH(QString, pattern);
    QFETCH(QString, firstRow);
    QFETCH(QString, problems);
    QTemporaryDir dir;
    // Six sources are more than the preview shows, so the row "…" has to follow the kPreviewRows
    // ones.
    std::vector<std::string> paths =
        MakeFiles(dir, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"});
    MakeFiles(dir, {"p_5.jpg"}); // outside the batch
    RenameDialog dialog(paths);
    dialog.show();
    Retype(dialog, pattern);
    // The dialog plans again only after a pause in typing, so the comparison has to wait for it.
    QTRY_COMPARE(dialog.ProblemText(), problems);
    const QStringList rows = dialog.PreviewText().split(QLatin1Char('\n'));
    QCOMPARE(rows.size(), RenameDialog::kPreviewRows + 1);
    QCOMPARE(rows.last(), QStringLiteral("…"));
    if (firstRow.endsWith(QChar(0x2026)))
        QVERIFY(rows.first().contains(QChar(0x2026)));
    else
        QCOMPARE(rows.first(), firstRow);
    // A doomed batch cannot start, also not by Return before the typing pause is over.
    QVERIFY(!dialog.OkButton()->isEnabled());
    // A pattern without conflicts (n0 to n5) first enables OK. UpdatePreview plans at once,
    // without the typing pause.
    Retype(dialog, QStringLiteral("n$"));
    dialog.UpdatePreview();
    QVERIFY(dialog.OkButton()->isEnabled());
    // The last finished plan is now the good one. Return follows the typing directly, so the
    // dialog has to judge the new pattern itself before accepting, or it would close on a doomed
    // batch.
    Retype(dialog, pattern);
    QTest::keyClick(dialog.PatternField(), Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.OkButton()->isEnabled());
}

// A source that is gone, or that is another file than the board added, dooms the batch.
void TestRenameDialog::missingSourceDisablesOk()
{
    QTemporaryDir dir;
    const std::vector<std::string> paths = MakeFiles(dir, {"a.jpg", "b.jpg", "c.jpg"});
    // Device and inode are recorded while all three files exist; by path alone the c.jpg created
    // below would look like the one added.
    std::vector<FileIdentity> added;
    for (const std::string &path : paths) {
        struct stat st;
        QCOMPARE(::stat(path.c_str(), &st), 0);
        added.push_back({st.st_dev, st.st_ino});
    }
    QVERIFY(QFile::remove(dir.filePath("b.jpg")));
    QVERIFY(QFile::remove(dir.filePath("c.jpg")));
    MakeFiles(dir, {"c.jpg"});
    RenameDialog dialog(paths, added);
    dialog.show();
    // Both problems are known as soon as the dialog is up, without any typing: b.jpg is gone,
    // c.jpg is another file.
    QCOMPARE(dialog.ProblemText(),
             QStringLiteral("1 Datei existiert nicht mehr, 1 Datei wurde ersetzt"));
    QVERIFY(!dialog.OkButton()->isEnabled());
}

namespace {
// A board of shots: each path with its companions.
class ShotBoard : public RenameBoard
{
public:
    // Runs parallel to companions: the entry at an index there belongs to the path at the same
    // index, and a null pointer means the picture has none.
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<const Companions>> companions;
    std::vector<std::string> Paths() const override { return paths; }
    std::vector<FileIdentity> Added() const override { return {}; }
    std::vector<std::shared_ptr<const Companions>> CompanionsOf() const override
    {
        return companions;
    }
    // Does nothing, as the test using this board presses no remove button.
    void Remove(const std::vector<long> &) override {}
};
} // namespace

void TestRenameDialog::shotsCountAndNeedTheExtension()
{
    QTemporaryDir dir;
    ShotBoard board;
    board.paths = MakeFiles(dir, {"IMG_1.JPG", "IMG_2.JPG"});
    // The companions are real files too, but they are not in board.paths; they reach the dialog
    // only through board.companions.
    MakeFiles(dir, {"IMG_1.CR2", "IMG_1.xmp"});
    board.companions = {
        std::make_shared<Companions>(Companions{{"IMG_1.CR2", {}, false}, {"IMG_1.xmp", {}, true}}),
        nullptr};
    RenameDialog dialog(board);
    dialog.show();
    // The closing line counts board entries and companions apart: two pictures, and the CR2 and
    // xmp of the first.
    QVERIFY(dialog.PreviewText().endsWith(QStringLiteral("2 Bilder, dazu 2 Begleitdateien")));
    // A companion takes its picture's number and keeps its own extension, because %END% is filled
    // in for each file separately.
    QVERIFY(dialog.PreviewText().contains(QStringLiteral("IMG_1.CR2 → image_000.CR2")));
    QVERIFY(dialog.PreviewText().contains(QStringLiteral("IMG_1.xmp → image_000.xmp")));
    QCOMPARE(dialog.ProblemText(), QStringLiteral("Keine Konflikte"));
    QVERIFY(dialog.OkButton()->isEnabled());

    // With a fixed extension IMG_1.JPG, IMG_1.CR2 and IMG_1.xmp would all become bild_00.jpg, so
    // the dialog names the pattern as the cause instead of counting duplicates.
    Retype(dialog, QStringLiteral("bild_$$.jpg"));
    dialog.UpdatePreview();
    QCOMPARE(dialog.ProblemText(),
             QStringLiteral("Muster ohne %END%: Begleitdateien würden gleich heißen"));
    QVERIFY(!dialog.OkButton()->isEnabled());

    // A companion whose new name is taken keeps its whole shot back, and the line says so.
    MakeFiles(dir, {"image_000.xmp"});
    // The new dialog starts with the proposed pattern again, so IMG_1.xmp wants the name
    // image_000.xmp. That is the one existing target; the JPG and CR2 of the same shot are the two
    // files held back with it.
    RenameDialog taken(board);
    taken.show();
    QCOMPARE(taken.ProblemText(), QStringLiteral("1 Ziel existiert bereits, 2 Dateien bleiben mit "
                                                 "ihren Aufnahmen unverändert"));
    QVERIFY(!taken.OkButton()->isEnabled());
}

void TestRenameDialog::sharedSidecarsAreTold_data()
{
    QTest::addColumn<QStringList>("folder");
    QTest::addColumn<QStringList>("board"); // the files renamed, without companions
    QTest::addColumn<QString>("told");      // the preview's last line; empty: none

    const QStringList raws{"IMG_1.CR2", "IMG_1.NEF", "IMG_1.xmp"};
    QTest::newRow("one sidecar, two RAWs")
        << raws << QStringList{"IMG_1.CR2", "IMG_1.NEF"}
        << "1 Begleitdatei gehört zu mehreren Bildern und bleibt unverändert";
    // Whether a sidecar is shared is judged by the folder, not by the batch: IMG_1.CR2 is not
    // renamed, yet it still has a claim on IMG_1.xmp.
    QTest::newRow("also when one of its pictures is not renamed")
        << raws << QStringList{"IMG_1.NEF"}
        << "1 Begleitdatei gehört zu mehreren Bildern und bleibt unverändert";
    // Both IMG_1.xmp and IMG_1.pp3 fit the JPG and the PNG; b.jpg has no part in it.
    QTest::newRow("two sidecars")
        << QStringList{"IMG_1.JPG", "IMG_1.PNG", "IMG_1.xmp", "IMG_1.pp3", "b.jpg"}
        << QStringList{"IMG_1.JPG", "IMG_1.PNG", "b.jpg"}
        << "2 Begleitdateien gehören zu mehreren Bildern und bleiben unverändert";
    // The sidecar is still shared, but no picture it belongs to changes its name, so there is
    // nothing to tell.
    QTest::newRow("none of its pictures renamed")
        << raws + QStringList{"a.jpg"} << QStringList{"a.jpg"} << "";
    // As a board entry the xmp gets a new name itself, so the note that it stays unchanged would
    // be wrong.
    QTest::newRow("the sidecar is renamed as an entry of its own")
        << raws << QStringList{"IMG_1.CR2", "IMG_1.xmp"} << "";
}

// A sidecar that several pictures could claim stays unchanged; the preview says so, and it
// does not block OK.
void TestRenameDialog::sharedSidecarsAreTold()
{
    QFETCH(QStringList, folder);
    QFETCH(QStringList, board);
    QFETCH(QString, told);
    QTemporaryDir dir;
    for (const QString &name : folder)
        MakeFiles(dir, {name.toStdString()});
    std::vector<std::string> paths;
    for (const QString &name : board)
        paths.push_back(QFile::encodeName(dir.path()).toStdString() + "/" + name.toStdString());
    // Only paths are passed, no companions, so the dialog has to find the shared sidecars in the
    // folder by itself.
    RenameDialog dialog(paths);
    dialog.show();
    const QStringList rows = dialog.PreviewText().split('\n');
    // "mehreren" occurs in both the singular and the plural note, so its absence rules out either.
    if (told.isEmpty())
        QVERIFY2(!dialog.PreviewText().contains("mehreren"), qPrintable(dialog.PreviewText()));
    else
        QCOMPARE(rows.last(), told);
    QCOMPARE(dialog.ProblemText(), QStringLiteral("Keine Konflikte"));
    QVERIFY(dialog.OkButton()->isEnabled());
}

void TestRenameDialog::oddNamesStayOnTheirRow()
{
    QTemporaryDir dir;
    // A raw line break would split the first name over two preview rows, so it is shown as the
    // symbol U+240A. The byte 0xff is not valid UTF-8 and appears as U+FFFD.
    RenameDialog dialog(MakeFiles(dir, {"a\nb.jpg", "\xff.jpg"}));
    QCOMPARE(dialog.PreviewText(), QStringLiteral("a\u240Ab.jpg → image_000.jpg\n"
                                                  "\uFFFD.jpg → image_001.jpg"));

    // Emptying the field shows nothing to do.
    dialog.show();
    Retype(dialog, QString());
    // An empty pattern gives an empty problem text, not "Keine Konflikte", as nothing was planned
    // that could be free of conflicts.
    QTRY_COMPARE(dialog.ProblemText(), QString());
    QCOMPARE(dialog.PreviewText(), QString());
}

void TestRenameDialog::summary_data()
{
    // The row values must follow this column order and have exactly the column's type, hence the L
    // suffixes.
    QTest::addColumn<long>("duplicates");
    QTest::addColumn<long>("exists");
    QTest::addColumn<long>("invalid");
    QTest::addColumn<long>("listedTwice");
    QTest::addColumn<long>("missing");
    QTest::addColumn<long>("notWritable");
    QTest::addColumn<long>("hardLinks");
    QTest::addColumn<long>("hardLinkFiles");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0L << 0L << 0L << 0L << 0L << 0L << 0L << 0L << "Keine Konflikte";
    // hardLinks counts the extra names and hardLinkFiles the files behind them, so the text shows
    // their sum: 1 + 1 gives 2 names of one file.
    QTest::newRow("one each") << 1L << 1L << 1L << 1L << 1L << 1L << 1L << 1L
                              << "1 Name kommt doppelt vor, 1 Ziel existiert bereits, "
                                 "1 ungültiger Name, 1 Eintrag ist doppelt, "
                                 "2 Namen derselben Datei (harter Link), "
                                 "1 Datei existiert nicht mehr, "
                                 "1 Datei in einem Ordner ohne Schreibrecht";
    // Here 3 extra names of 2 files make 5 names. The hard links are told before the missing
    // files, although their columns come later.
    QTest::newRow("several") << 2L << 3L << 4L << 300L << 6L << 7L << 3L << 2L
                             << "2 Namen kommen doppelt vor, 3 Ziele existieren bereits, "
                                "4 ungültige Namen, 300 Einträge sind doppelt, "
                                "5 Namen von 2 Dateien (harte Links), "
                                "6 Dateien existieren nicht mehr, "
                                "7 Dateien in Ordnern ohne Schreibrecht";
    QTest::newRow("only exists") << 0L << 1L << 0L << 0L << 0L << 0L << 0L << 0L
                                 << "1 Ziel existiert bereits";
    QTest::newRow("only missing") << 0L << 0L << 0L << 0L << 101L << 0L << 0L << 0L
                                  << "101 Dateien existieren nicht mehr";
}

void TestRenameDialog::summary()
{
    QFETCH(long, duplicates);
    QFETCH(long, exists);
    QFETCH(long, invalid);
    QFETCH(long, listedTwice);
    QFETCH(long, missing);
    QFETCH(long, notWritable);
    QFETCH(long, hardLinks);
    QFETCH(long, hardLinkFiles);
    QFETCH(QString, text);
    PlanCounts counts;
    counts.duplicates = duplicates;
    counts.exists = exists;
    counts.invalid = invalid;
    counts.listedTwice = listedTwice;
    counts.missing = missing;
    counts.notWritable = notWritable;
    counts.hardLinks = hardLinks;
    counts.hardLinkFiles = hardLinkFiles;
    // The summary is built from the counts alone, so no dialog or files are needed.
    QCOMPARE(RenameProblemSummary(counts), text);
}

void TestRenameDialog::returnAccepts()
{
    QTemporaryDir dir;
    const auto paths = MakeFiles(dir, {"a.jpg"});
    std::string answer;
    // The proposed pattern, taken with Return.
    QTimer::singleShot(0, this, [] {
        // Ask blocks in its own event loop, so this has to be queued before the call and runs
        // inside that loop, once the dialog is the active modal window.
        QTRY_VERIFY(QApplication::activeModalWidget());
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Return);
    });
    answer = RenameDialog::Ask(paths, nullptr);
    // The pattern comes back with its placeholders unfilled.
    QCOMPARE(answer, std::string("image_$$$.%END%"));

    // Typed text comes back as UTF-8 bytes.
    RenameDialog dialog(paths);
    dialog.show();
    Retype(dialog, QStringLiteral("Grüße_$$"));
    QTest::keyClick(dialog.PatternField(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // ü is c3 bc and ß is c3 9f in UTF-8. The literal is split before the "e" because it is a hex
    // digit and would be read as part of the \x9f escape.
    QCOMPARE(dialog.Pattern(), std::string("Gr\xc3\xbc\xc3\x9f"
                                           "e_$$"));
}

void TestRenameDialog::escapeCancels()
{
    QTemporaryDir dir;
    const auto paths = MakeFiles(dir, {"a.jpg"});
    QTimer::singleShot(0, this, [] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        // Changes the field first, so that a cancelled dialog is seen to drop typed text too.
        QTest::keyClicks(QApplication::activeModalWidget()->findChild<QLineEdit *>(), "x");
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    });
    // The empty string is how Ask reports a cancel.
    QCOMPARE(RenameDialog::Ask(paths, nullptr), std::string());

    // A single-shot timer fires once, so the second Ask needs its own. Closing the window must
    // give the same answer as Escape.
    QTimer::singleShot(0, this, [] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        QApplication::activeModalWidget()->close();
    });
    QCOMPARE(RenameDialog::Ask(paths, nullptr), std::string());
}

void TestRenameDialog::errorQuestion_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("taken") << EEXIST << "Name existiert bereits";
    // EACCES and EPERM share one reason text.
    QTest::newRow("refused") << EACCES << "Keine Berechtigung";
    QTest::newRow("not permitted") << EPERM << "Keine Berechtigung";
    QTest::newRow("disk full") << ENOSPC << "Kein Speicherplatz";
    QTest::newRow("gone") << ENOENT << "Datei existiert nicht mehr";
    QTest::newRow("read-only") << EROFS << "Nur lesbar";
    // Not an errno name, but passed in the same error field, so the reason lookup has to know it
    // as well.
    QTest::newRow("changed") << kChangedError
                             << "Unter dem Namen liegt inzwischen eine andere Datei";
}

void TestRenameDialog::errorQuestion()
{
    QFETCH(int, error);
    QFETCH(QString, reason);
    QCOMPARE(QString::fromUtf8(kRenameErrorTitle), QStringLiteral("Fehler!"));
    // Only the last part of the source path is shown, with its invalid byte replaced and c3 a4
    // read as ä. The question is the same for each error; just the text after "Grund: " changes.
    QCOMPARE(
        RenameErrorQuestion({3, "/d/\xff\xc3\xa4.jpg", "Bild 01.jpg", PlanProblem::None, error}),
        QStringLiteral("Die Datei '\uFFFDä.jpg' konnte nicht in 'Bild 01.jpg' umbenannt "
                       "werden. Eventuell existiert eine Datei mit dem Namen bereits. Wollen "
                       "Sie trotzdem fortfahren?\nGrund: ")
            + reason);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRenameDialog)
#include "tst_renamedialog.moc"
