// Qt's own dialogs behind the Dialogs interface: what they ask and the bytes they return.

#include "app/dialogs.h"
#include "board/extensions.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace tavrelo;

namespace {

// Runs answer on the next open QFileDialog, once it is shown.
void AnswerFileDialog(std::function<void(QFileDialog *)> answer)
{
    // The answer runs from the event loop, not here: callers arm this first, then make the
    // blocking call that opens the dialog. It is captured by copy because this function has
    // returned by the time the timer fires.
    QTimer::singleShot(0, [answer] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            // A dialog that is closed but not yet destroyed can still be in the list, so only a
            // visible one is answered.
            if (dialog && dialog->isVisible()) {
                answer(dialog);
                return;
            }
        }
        // No dialog is up yet, so look again on a later pass of the event loop.
        AnswerFileDialog(answer);
    });
}

} // namespace

// QTest runs the private slots in turn; the _data slot fills the table, and its namesake then runs
// once per row.
class TestDialogs : public QObject
{
    Q_OBJECT
private slots:
    void pictureFilterMatchesAnyCase_data();
    void pictureFilterMatchesAnyCase();
    void chooseFiles();
    void chooseFolderEndsWithSlash();
    void cancelledDialogsGiveNothing();
};

void TestDialogs::pictureFilterMatchesAnyCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    QTest::newRow("X.JPG") << "X.JPG" << true;
    QTest::newRow("x.jpg") << "x.jpg" << true;
    QTest::newRow("mixed case") << "x.Jpeg" << true;
    QTest::newRow("tga") << "c.TGA" << true;
    QTest::newRow("bmp") << "d.bmp" << true;
    QTest::newRow("png") << "e.PnG" << true;
    QTest::newRow("tiff") << "a.TIFF" << true;
    QTest::newRow("tif") << "a.tif" << true;
    QTest::newRow("jpe") << "a.JPE" << true;
    QTest::newRow("jfif") << "a.jfif" << true;
    QTest::newRow("dib") << "a.Dib" << true;
    QTest::newRow("j2k") << "a.j2k" << true;
    QTest::newRow("j2c") << "a.J2C" << true;
    QTest::newRow("jpc") << "a.jpc" << true;
    QTest::newRow("ico") << "a.ICO" << true;
    QTest::newRow("jp2") << "a.jp2" << true;
    QTest::newRow("nef") << "a.NEF" << true;
    QTest::newRow("xcf") << "a.xcf" << false;
    QTest::newRow("text") << "g.txt" << false;
    // Holds a known extension, but not at the end: the pattern has to match the whole name.
    QTest::newRow("jpg inside") << "h.jpg.txt" << false;
}

void TestDialogs::pictureFilterMatchesAnyCase()
{
    QFETCH(QString, name);
    QFETCH(bool, shown);
    const QString filter = QtDialogs::PictureFilter();
    QVERIFY(filter.startsWith(QStringLiteral("Bilddateien (")));
    // The dialog matches each pattern as a case-sensitive wildcard on Linux.
    const qsizetype open = filter.indexOf(QLatin1Char('('));
    // Takes the text between the brackets: in "Bilddateien (*.x *.y)" they stand at 12 and 20, so
    // mid(13, 7) gives "*.x *.y", which splits into two patterns.
    const QStringList patterns =
        filter.mid(open + 1, filter.lastIndexOf(QLatin1Char(')')) - open - 1)
            .split(QLatin1Char(' '));
    bool matched = false;
    for (const QString &pattern : patterns) {
        // The converted expression is anchored at both ends and case-sensitive, so "x.Jpeg"
        // matches only if the filter itself allows for mixed case.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        matched = matched || re.match(name).hasMatch();
    }
    QCOMPARE(matched, shown);
    // The filter shows exactly what the decode rule tries.
    QCOMPARE(HasImageExtension(name.toStdString()), shown);
}

void TestDialogs::chooseFiles()
{
    QTemporaryDir dir;
    // Both files must exist, because a dialog in ExistingFiles mode does not accept missing names.
    for (const char *name : {"a.jpg", "b.txt"}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QtDialogs dialogs(nullptr);
    QString title;
    QStringList filters;
    // Starts as AnyFile, so the comparison with ExistingFiles below also proves that the answer
    // ran.
    QFileDialog::FileMode mode{};
    bool nonNative = false;
    AnswerFileDialog([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        mode = dialog->fileMode();
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->setDirectory(dir.path());
        // Several names go in as one string, each in quotes; they are relative to the directory
        // set just before.
        dialog->selectFile(QStringLiteral("\"a.jpg\" \"b.txt\""));
        // accept is protected in QFileDialog but public in QDialog; the call is virtual, so the
        // cast still reaches the override.
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which checks the answer
    });
    const std::vector<std::string> paths = dialogs.ChooseFiles();
    QCOMPARE(title, QStringLiteral("Dateien auswählen"));
    QCOMPARE(filters.value(0), QStringLiteral("Alle Dateien (*)"));
    QCOMPARE(filters.value(1), QtDialogs::PictureFilter());
    QCOMPARE(mode, QFileDialog::ExistingFiles);
    QVERIFY(nonNative);
    // encodeName gives the path as the bytes the file system uses, the form in which the dialogs
    // return it.
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    QCOMPARE(paths, (std::vector<std::string>{folder + "/a.jpg", folder + "/b.txt"}));
}

void TestDialogs::chooseFolderEndsWithSlash()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("Urlaub"));
    QtDialogs dialogs(nullptr);
    QString title;
    AnswerFileDialog([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        dialog->setDirectory(dir.path());
        dialog->selectFile(dir.filePath("Urlaub"));
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, which checks the answer
    });
    const std::string folder = dialogs.ChooseFolder();
    QCOMPARE(title, QStringLiteral("Ordner wählen"));
    QCOMPARE(folder, QFile::encodeName(dir.filePath("Urlaub")).toStdString() + '/');
}

// A cancelled folder choice must give an empty string, not a lone slash.
void TestDialogs::cancelledDialogsGiveNothing()
{
    QtDialogs dialogs(nullptr);
    AnswerFileDialog([](QFileDialog *dialog) { dialog->reject(); });
    QVERIFY(dialogs.ChooseFiles().empty());
    // Each call answers a single dialog, so the second one needs its own.
    AnswerFileDialog([](QFileDialog *dialog) { dialog->reject(); });
    QVERIFY(dialogs.ChooseFolder().empty());
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
