// Command lines put on the board at start, offscreen: the operands as main() hands them to
// the controller, with real files in a temporary folder.

#include "appfixture.h"

#include "app/commandline.h"
#include "fs/folderlisting.h"

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::test;

using Args = std::vector<std::string>;
// Lets QTest columns and QFETCH carry the type. Byte strings rather than QStrings keep names that
// are not UTF-8 intact.
Q_DECLARE_METATYPE(Args)

namespace {
// What ListFolderFiles gives for folder (relative to root), as full paths.
std::vector<std::string> FolderPaths(const std::string &root, const std::string &folder)
{
    std::vector<std::string> paths;
    // A folder that cannot be listed gives no paths here; board() stops on that, so a failed
    // listing cannot pass as an empty expectation.
    for (const std::string &name : ListFolderFiles(root + "/" + folder).value_or(Args{}))
        paths.push_back(root + "/" + folder + "/" + name);
    return paths;
}
} // namespace

class TestStartPaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void board_data();
    void board();

private:
    QTemporaryDir m_dir;
    // The folder's path as bytes, set in initTestCase(), which QTest runs before board_data()
    // builds a row from it.
    std::string m_root;
};

void TestStartPaths::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = Bytes(m_dir.path());
    for (const char *folder : {"a", "b", "a/inner"})
        QVERIFY(QDir(m_dir.path()).mkpath(folder));
    WritePicture(m_dir.filePath("a/1.png"), Qt::red);
    WritePicture(m_dir.filePath("a/2.png"), Qt::green);
    WritePicture(m_dir.filePath("a/inner/x.png"), Qt::blue);
    WritePicture(m_dir.filePath("b/3.png"), Qt::yellow);
    WritePicture(m_dir.filePath("f.png"), Qt::cyan);
    WriteText(m_dir.filePath("g.txt"));
    // Names that are not UTF-8: a folder and a file in it.
    QCOMPARE(::mkdir((m_root + "/gr\xfc\xdf").c_str(), 0755), 0);
    // Written under a plain name first and then renamed by its bytes, because a QString path
    // cannot name the target.
    const QString staged = WritePicture(m_dir.filePath("staged.png"), Qt::magenta);
    QCOMPARE(::rename(Bytes(staged).c_str(), (m_root + "/gr\xfc\xdf/\xe9t\xe9.png").c_str()), 0);
}

// The file goes before its folder, since rmdir() removes only empty folders.
void TestStartPaths::cleanupTestCase()
{
    // QTemporaryDir cannot remove what a QString cannot name.
    ::unlink((m_root + "/gr\xfc\xdf/\xe9t\xe9.png").c_str());
    ::rmdir((m_root + "/gr\xfc\xdf").c_str());
}

void TestStartPaths::board_data()
{
    QTest::addColumn<Args>("args");
    // Paths relative to the temporary folder; a folder stands for its files.
    QTest::addColumn<Args>("board");
    QTest::addColumn<int>("messages");
    QTest::newRow("one folder") << Args{"a"} << Args{"a/"} << 0;
    // The trailing slash of an operand, like the "./" in the next row, must not show up in the
    // paths on the board.
    QTest::newRow("two folders, in the order given") << Args{"b", "a/"} << Args{"b/", "a/"} << 0;
    QTest::newRow("a folder and files")
        << Args{"f.png", "./a", "g.txt"} << Args{"f.png", "a/", "g.txt"} << 0;
    QTest::newRow("a missing path is skipped")
        << Args{"a", "nicht-da", "f.png"} << Args{"a/", "f.png"} << 1;
    // The file is named twice, through its folder and directly, and is expected twice: duplicates
    // stay on the board.
    QTest::newRow("names that are not UTF-8")
        << Args{"gr\xfc\xdf", "gr\xfc\xdf/\xe9t\xe9.png"}
        << Args{"gr\xfc\xdf/", "gr\xfc\xdf/\xe9t\xe9.png"} << 0;
    QTest::newRow("absolute paths") << Args{m_root + "/f.png"} << Args{"f.png"} << 0;
    QTest::newRow("only a missing path") << Args{"nicht-da"} << Args{} << 1;
}

void TestStartPaths::board()
{
    QFETCH(Args, args);
    QFETCH(Args, board);
    QFETCH(int, messages);
    std::vector<std::string> expected;
    for (const std::string &item : board) {
        // "a/" becomes the listing of a, such as root/a/1.png and root/a/2.png, put in at the
        // folder's place; other items are taken as single files.
        if (item.back() == '/') {
            const Args files = FolderPaths(m_root, item.substr(0, item.size() - 1));
            QVERIFY(!files.empty());
            expected.insert(expected.end(), files.begin(), files.end());
        } else {
            expected.push_back(m_root + "/" + item);
        }
    }

    App app;
    app.Show();
    std::string stderrText;
    // Relative operands are resolved against m_root, so the result does not depend on the
    // directory the test runs in. Complaints are collected in stderrText.
    app.Controller().AddFiles(ExaminePaths(ParseCommandLine(args).paths, m_root, stderrText),
                              std::nullopt);
    std::vector<std::string> paths;
    std::size_t decoded = 0;
    for (const Entry &entry : app.state.list) {
        paths.push_back(entry.path);
        decoded += entry.image != kPlaceholderThumb;
    }
    QCOMPARE(paths, expected);
    // g.txt is the one file here without a picture, so it must keep the placeholder. For f.png, a/
    // and g.txt that is 4 entries, 1 text and 3 decoded.
    const auto texts = static_cast<std::size_t>(std::count(board.begin(), board.end(), "g.txt"));
    QCOMPARE(decoded, expected.size() - texts);
    // A message is one line, so counting line ends counts the messages.
    QCOMPARE(static_cast<int>(std::count(stderrText.begin(), stderrText.end(), '\n')), messages);
}

QTEST_MAIN(TestStartPaths)
#include "tst_startpaths.moc"
