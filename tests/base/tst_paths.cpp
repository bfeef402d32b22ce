/*
 * Checks how a path is split into folder, file and extension, how an integer is read from the
 * start of a text, and which paths count as images. Each check is a pair of slots: the one ending
 * in _data fills a table, and Qt Test runs its partner once per row. The partner fetches the
 * columns by name, so a column name must match in both slots. Rows share no state.
 */
#include "base/paths.h"
#include "base/text.h"
#include "board/extensions.h"

#include "../fetch.h"

#include <QtTest>

using namespace tavrelo;

class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void parts_data();
    void parts();
    void parseInteger_data();
    void parseInteger();
    void imageExtension_data();
    void imageExtension();
};

void TestPaths::parts_data()
{
    // The columns are byte arrays because a path need not be valid UTF-8; a QString column would
    // alter the bytes of the last row.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("extension");
    QTest::newRow("plain") << QByteArray("/p/b.JPG") << QByteArray("/p/") << QByteArray("b.JPG")
                           << QByteArray("JPG");
    QTest::newRow("no separator") << QByteArray("a.tar.gz") << QByteArray()
                                  << QByteArray("a.tar.gz") << QByteArray("gz");
    QTest::newRow("backslash is a name byte") << QByteArray("/p/a\\b.png") << QByteArray("/p/")
                                              << QByteArray("a\\b.png") << QByteArray("png");
    // The last dot of the whole path lies before the last slash, so a search that ignores the
    // slash would wrongly give "d/file".
    QTest::newRow("dot in folder only")
        << QByteArray("/p.d/file") << QByteArray("/p.d/") << QByteArray("file") << QByteArray();
    QTest::newRow("trailing dot") << QByteArray("/p/image_000.") << QByteArray("/p/")
                                  << QByteArray("image_000.") << QByteArray();
    // A leading dot counts like any other, so the whole rest of the name is the extension.
    QTest::newRow("hidden file") << QByteArray("/p/.bashrc") << QByteArray("/p/")
                                 << QByteArray(".bashrc") << QByteArray("bashrc");
    QTest::newRow("folder path") << QByteArray("/p/q/") << QByteArray("/p/q/") << QByteArray()
                                 << QByteArray();
    // Each hex escape ends where the next character is no hex digit; a letter from a to f right
    // after one would be read into it.
    QTest::newRow("invalid utf-8 kept") << QByteArray("/p/\xff\xfe.j\xe9g") << QByteArray("/p/")
                                        << QByteArray("\xff\xfe.j\xe9g") << QByteArray("j\xe9g");
}

void TestPaths::parts()
{
    QFETCH(QByteArray, path);
    const std::string p = path.toStdString();
    QCOMPARE(QByteArray::fromStdString(FolderPart(p)), FETCHED(QByteArray, folder));
    QCOMPARE(QByteArray::fromStdString(FilePart(p)), FETCHED(QByteArray, file));
    QCOMPARE(QByteArray::fromStdString(ExtensionPart(p)), FETCHED(QByteArray, extension));
}

void TestPaths::parseInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("decimal") << "160" << qint64(160);
    QTest::newRow("leading blanks and tabs") << " \t 80" << qint64(80);
    QTest::newRow("stops at non-digit") << "64 " << qint64(64);
    QTest::newRow("minus") << "-12x" << qint64(-12);
    QTest::newRow("plus") << "+7" << qint64(7);
    // "$" switches to base 16: 1 * 16 + 15 = 31.
    QTest::newRow("hex") << "$1F" << qint64(31);
    QTest::newRow("binary") << "%101" << qint64(5);
    // 2 is no binary digit, so reading ends after 101, which is 4 + 1 = 5.
    QTest::newRow("binary stops at 2") << "%1012" << qint64(5);
    QTest::newRow("no digit") << "abc" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("sign only") << "-" << qint64(0);
    // Only one sign is taken; the second is no digit, so the number has no digits and gives 0.
    QTest::newRow("two signs") << "--5" << qint64(0);
    QTest::newRow("upper-case X is no digit") << "120X90" << qint64(120);
    // The text has more digits than the 19 of the largest qint64, so the result stays at the limit
    // instead of wrapping.
    QTest::newRow("saturates") << "99999999999999999999999" << std::numeric_limits<qint64>::max();
}

void TestPaths::parseInteger()
{
    QFETCH(QString, text);
    QCOMPARE(ParseInteger(text.toStdString()), FETCHED(qint64, value));
}

void TestPaths::imageExtension_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("image");
    QTest::newRow("tiff") << "/p/x.tiff" << true;
    QTest::newRow("TIFF") << "/p/x.TIFF" << true;
    QTest::newRow("mixed case") << "/p/x.JpEg" << true;
    QTest::newRow("tif") << "/p/x.tif" << true;
    QTest::newRow("Tif") << "/p/x.Tif" << true;
    QTest::newRow("jpe") << "/p/x.jpe" << true;
    QTest::newRow("JFIF") << "/p/x.JFIF" << true;
    QTest::newRow("dib") << "/p/x.dib" << true;
    QTest::newRow("J2K") << "/p/x.J2K" << true;
    QTest::newRow("j2c") << "/p/x.j2c" << true;
    QTest::newRow("jpc") << "/p/x.jpc" << true;
    QTest::newRow("ico") << "/p/x.ico" << true;
    QTest::newRow("jp2 (a container)") << "/p/x.jp2" << true;
    QTest::newRow("HEIC") << "/p/x.HEIC" << true;
    QTest::newRow("cr3") << "/p/x.cr3" << true;
    // The whole extension must match: "PG" is only the tail of "JPG".
    QTest::newRow("part of a name") << "/p/x.PG" << false;
    QTest::newRow("no extension") << "/p/jpg" << false;
    QTest::newRow("folder dot") << "/p.png/x" << false;
    QTest::newRow("gif") << "/p/x.gif" << true;
    QTest::newRow("xcf (no format of the table)") << "/p/x.xcf" << false;
}

void TestPaths::imageExtension()
{
    QFETCH(QString, path);
    QCOMPARE(HasImageExtension(path.toStdString()), FETCHED(bool, image));
}

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
