// The command line without a display: options, operands in order, absolute paths and paths
// that do not exist, with real files in a temporary folder.

#include "app/commandline.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrelo;

using Args = std::vector<std::string>;
// Lets an Args value travel through QVariant, which addColumn<Args> and QFETCH rely on; it has to
// stand at global scope, ahead of their first use.
Q_DECLARE_METATYPE(Args)

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with its rows by name: parse_data() fills the table, then parse() runs
    // once per row. Renaming one without the other breaks the pair.
    void parse_data();
    void parse();
    void helpAndVersion();
    void absolutePath_data();
    void absolutePath();
    void examine();
};

// The values of a row are streamed in the order of the columns, and parse() looks the columns up
// by these names.
void TestCommandLine::parse_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<Args>("paths");
    QTest::addColumn<Args>("unknown");

    QTest::newRow("nothing") << Args{} << false << false << Args{} << Args{};
    QTest::newRow("one folder") << Args{"Urlaub"} << false << false << Args{"Urlaub"} << Args{};
    QTest::newRow("order kept") << Args{"b/", "a.jpg", "/c"} << false << false
                                << Args{"b/", "a.jpg", "/c"} << Args{};
    // An option may follow an operand: "x" stays a path although --help comes after it.
    QTest::newRow("help") << Args{"x", "--help"} << true << false << Args{"x"} << Args{};
    QTest::newRow("short help") << Args{"-h"} << true << false << Args{} << Args{};
    QTest::newRow("version") << Args{"--version"} << false << true << Args{} << Args{};
    QTest::newRow("unknown option")
        << Args{"-x", "a", "--frob"} << false << false << Args{"a"} << Args{"-x", "--frob"};
    // Only the first "--" ends the options and is dropped. The last one comes after it, so it is a
    // path like "--help" and "-x".
    QTest::newRow("after --, names like options") << Args{"--", "--help", "-x", "--"} << false
                                                  << false << Args{"--help", "-x", "--"} << Args{};
    QTest::newRow("lone dash is a name") << Args{"-"} << false << false << Args{"-"} << Args{};
    QTest::newRow("empty argument skipped")
        << Args{"", "a"} << false << false << Args{"a"} << Args{};
    // A hex escape runs on for as long as hex digits follow, so the character after each one here
    // must not be such a digit; "/" and "." end it.
    QTest::newRow("not UTF-8 kept as bytes") << Args{"caf\xe9/", "\xff\xfe.jpg"} << false << false
                                             << Args{"caf\xe9/", "\xff\xfe.jpg"} << Args{};
}

void TestCommandLine::parse()
{
    QFETCH(Args, args);
    const CommandLine line = ParseCommandLine(args);
    // QTEST fetches the expected value from the named column, so the member's type must match that
    // column's type exactly.
    QTEST(line.help, "help");
    QTEST(line.version, "version");
    QTEST(line.paths, "paths");
    QTEST(line.unknownOptions, "unknown");
}

void TestCommandLine::helpAndVersion()
{
    const std::string help = HelpText("tavrelo");
    QVERIFY(help.starts_with("Aufruf: tavrelo [OPTION]... [ORDNER|DATEI]...\n"));
    QVERIFY(help.find("--version") != std::string::npos);
    QCOMPARE(VersionText("0.1"), std::string("Tavrelo 0.1\n"));
}

void TestCommandLine::absolutePath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("cwd");
    QTest::addColumn<QByteArray>("absolute");

    QTest::newRow("relative") << QByteArray("Bilder/Urlaub") << QByteArray("/home/a")
                              << QByteArray("/home/a/Bilder/Urlaub");
    QTest::newRow("absolute ignores cwd")
        << QByteArray("/srv/x.jpg") << QByteArray("/home/a") << QByteArray("/srv/x.jpg");
    QTest::newRow("dot") << QByteArray(".") << QByteArray("/home/a") << QByteArray("/home/a");
    // Empty and "." parts vanish and the slash at the end goes: "./b//./c/" leaves b and c, joined
    // to /home/a.
    QTest::newRow("dots, doubled and trailing slashes")
        << QByteArray("./b//./c/") << QByteArray("/home/a/") << QByteArray("/home/a/b/c");
    // Folding "/home/a/../b" to "/home/b" would name another folder if a were a symbolic link.
    QTest::newRow("dot-dot kept") << QByteArray("../b") << QByteArray("/home/a")
                                  << QByteArray("/home/a/../b");
    QTest::newRow("root") << QByteArray("/") << QByteArray("/home") << QByteArray("/");
    // A root cwd already ends in a slash, so the join must not give "//x".
    QTest::newRow("cwd is root") << QByteArray("x") << QByteArray("/") << QByteArray("/x");
    QTest::newRow("backslash is a name byte")
        << QByteArray("a\\b") << QByteArray("/t") << QByteArray("/t/a\\b");
    QTest::newRow("dotted names stay")
        << QByteArray("..x/.y") << QByteArray("/t") << QByteArray("/t/..x/.y");
}

void TestCommandLine::absolutePath()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, cwd);
    QFETCH(QByteArray, absolute);
    QCOMPARE(QByteArray::fromStdString(AbsolutePath(path.toStdString(), cwd.toStdString())),
             absolute);
}

void TestCommandLine::examine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    const std::string oddName = "f\xe4llt.jpg"; // Latin-1, not UTF-8
    QVERIFY(mkdir((root + "/pics").c_str(), 0700) == 0);
    // The files are made with POSIX calls because oddName does not survive a trip through QString
    // under UTF-8. They stay empty: existing is enough here.
    for (const std::string &file : {root + "/" + oddName, root + "/pics/a.png"}) {
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        close(fd);
    }

    std::string messages;
    // Relative names are resolved against root. Five arguments give four paths: "missing" is only
    // reported, folders end in one slash, and the folder given twice, as "pics" and "./pics/", is
    // listed twice.
    const std::vector<std::string> found =
        ExaminePaths({"pics", "missing", oddName, root + "/pics/a.png", "./pics/"}, root, messages);
    QCOMPARE(found, (std::vector<std::string>{root + "/pics/", root + "/" + oddName,
                                              root + "/pics/a.png", root + "/pics/"}));
    // One line, naming the path as given.
    QVERIFY2(messages.starts_with("tavrelo: missing: ") && messages.ends_with("\n")
                 && std::count(messages.begin(), messages.end(), '\n') == 1,
             messages.c_str());
    // QTemporaryDir cannot remove a name that does not decode.
    QCOMPARE(unlink((root + "/" + oddName).c_str()), 0);
}

// Creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
