// The format table is the one list of picture formats: the extensions the board tries, the
// file dialog's picture filter, the desktop file's MimeType= and the metainfo's media types
// must name what its rows name, no more and no less.
#include "app/dialogs.h"
#include "board/extensions.h"
#include "decode/formats.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using namespace tavrelo;

namespace {

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

QStringList TableExtensions()
{
    QStringList all;
    for (const FormatRow &row : Formats())
        for (const std::string_view ext : row.extensions)
            all << QString::fromLatin1(ext.data(), qsizetype(ext.size()));
    return all;
}

QStringList TableMimeTypes()
{
    QStringList all;
    for (const FormatRow &row : Formats())
        for (const std::string_view mime : row.mimeTypes)
            all << QString::fromLatin1(mime.data(), qsizetype(mime.size()));
    return all;
}

// "*.[jJ][pP][gG]" back to "jpg": the first letter of each class.
QStringList FilterExtensions()
{
    QStringList all;
    const QString filter = QtDialogs::PictureFilter();
    static const QRegularExpression pattern(QStringLiteral("\\*\\.((?:\\[..\\])+)"));
    for (auto it = pattern.globalMatch(filter); it.hasNext();) {
        const QString classes = it.next().captured(1);
        QString ext;
        for (qsizetype i = 1; i < classes.size(); i += 4)
            ext += classes[i];
        all << ext;
    }
    return all;
}

// The picture types of the desktop file's MimeType=; folders are opened too, but are no
// format.
QStringList DesktopMimeTypes()
{
    QFile file(QStringLiteral(TAVRELO_SOURCE_DIR "/resources/io.github.tavrelo.Tavrelo.desktop"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(desktop file not readable)")};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith("MimeType="))
            continue;
        QStringList types = QString::fromUtf8(line.mid(9)).split(u';', Qt::SkipEmptyParts);
        types.removeAll(QStringLiteral("inode/directory"));
        return types;
    }
    return {};
}

// The metainfo's <mediatype> entries.
QStringList MetainfoMimeTypes()
{
    QFile file(
        QStringLiteral(TAVRELO_SOURCE_DIR "/resources/io.github.tavrelo.Tavrelo.metainfo.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("(metainfo file not readable)")};
    QStringList types;
    static const QRegularExpression pattern(QStringLiteral("<mediatype>([^<]+)</mediatype>"));
    for (auto it = pattern.globalMatch(QString::fromUtf8(file.readAll())); it.hasNext();)
        types << it.next().captured(1);
    return types;
}

QStringList Extensions()
{
    QStringList all;
    for (const std::string_view ext : kImageExtensions)
        all << QString::fromLatin1(ext.data(), qsizetype(ext.size()));
    return all;
}

} // namespace

class TestFormats : public QObject
{
    Q_OBJECT
private slots:
    void sameAsTable_data()
    {
        QTest::addColumn<QStringList>("have");
        QTest::addColumn<QStringList>("table");
        QTest::newRow("extension list") << Extensions() << TableExtensions();
        QTest::newRow("dialog filter") << FilterExtensions() << TableExtensions();
        QTest::newRow("desktop MimeType=") << DesktopMimeTypes() << TableMimeTypes();
        QTest::newRow("metainfo mediatype") << MetainfoMimeTypes() << TableMimeTypes();
    }
    void sameAsTable()
    {
        QFETCH(QStringList, have);
        QFETCH(QStringList, table);
        // Each once: a name in two rows would make the probe order decide silently.
        QCOMPARE(Sorted(table).size(), QSet<QString>(table.begin(), table.end()).size());
        QCOMPARE(Sorted(have), Sorted(table));
    }

    // The row without a magic number (TGA) takes whatever is long enough, so it must be
    // tried last or it would hide the rows after it.
    void probeWithoutMagicLast()
    {
        const auto rows = Formats();
        QVERIFY(!rows.empty());
        const unsigned char anything[kProbeBytes] = {'x'};
        QCOMPARE(ProbeFormat(ImageBytes{anything, sizeof anything}), &rows.back());
    }

    // Camera RAW files that are TIFF underneath must reach the RAW row, so it comes first.
    void rawBeforeTiff()
    {
        const auto rows = Formats();
        auto index = [&](ImageFormat f) {
            return std::find_if(rows.begin(), rows.end(),
                                [&](const FormatRow &r) { return r.format == f; })
                   - rows.begin();
        };
        QVERIFY(index(ImageFormat::CameraRaw) < index(ImageFormat::Tiff));
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
