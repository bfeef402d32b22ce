/*
 * Checks GroupShots and GroupNamed by turning each grouping into one line of text and comparing it
 * with an expected line. Whole folders go through Describe; files named one by one, together with
 * the entries already on a board, go through DescribeNamed. ModelGroup works out the same rules by
 * comparing every pair of files, and thousands of random folders must give the same text from it
 * and from GroupShots. Groupings hold indices, not names, so a description needs the very list
 * that was grouped.
 */
#include "board/shots.h"

#include <QTest>

#include <algorithm>
#include <random>
#include <set>

using namespace tavrelo;

namespace {

// The test's own lists, so grouping is checked whatever the format table holds today.
ShotFormats Formats()
{
    ShotFormats f;
    // Lower case and without the dot, since ModelGroup lowers a name's letters before it looks the
    // extension up.
    f.raw = {"cr2", "nef", "dng"};
    f.rendered = {"jpg", "jpeg", "heic", "heif"};
    f.pictures = {"png", "tif"};
    return f;
}

// "main[companion,companion]" per shot, separated by spaces; then " | shared: a b".
QString Describe(const std::vector<std::string> &names, const ShotGrouping &g)
{
    QStringList shots;
    for (std::size_t k = 0; k < g.shots.size(); ++k) {
        // The records in shots hold only numbers into one flat companions list; At(k) gives the
        // k-th shot with its companions as indices into names.
        const Shot shot = g.At(k);
        QString s = QString::fromStdString(names[shot.main]);
        QStringList companions;
        for (const std::size_t c : shot.companions)
            companions << QString::fromStdString(names[c]);
        if (!companions.isEmpty())
            s += '[' + companions.join(',') + ']';
        shots << s;
    }
    QString out = shots.join(' ');
    // Without shared sidecars there is no suffix, so an expected text that lacks it also checks
    // that none were reported.
    if (!g.sharedSidecars.empty()) {
        QStringList shared;
        for (const std::size_t i : g.sharedSidecars)
            shared << QString::fromStdString(names[i]);
        out += " | shared: " + shared.join(' ');
    }
    return out;
}

// "a:name" -> folder 'a' and the name.
FolderFile Named(const QString &s)
{
    // The folder is the first character's code, so "a:IMG_1.JPG" gives folder 97. The name starts
    // behind the colon, at index 2.
    return {static_cast<std::size_t>(s.at(0).unicode()), s.mid(2).toStdString()};
}

// GroupNamed's result: the named shots as in Describe, then each joined entry as
// "#entry=main[companion,...]", a named file marked with '*'.
QString DescribeNamed(const std::vector<FolderFile> &named, const std::vector<EntryFiles> &entries,
                      const NamedGrouping &g)
{
    QStringList parts;
    for (const Shot &shot : g.shots) {
        QString s = QString::fromStdString(named[shot.main].name);
        QStringList companions;
        for (const std::size_t c : shot.companions)
            companions << QString::fromStdString(named[c].name);
        if (!companions.isEmpty())
            s += '[' + companions.join(',') + ']';
        parts << s;
    }
    // An index alone is ambiguous: it counts in named when f.named is set, otherwise in the names
    // of the given entry.
    const auto name = [&](std::size_t entry, const ShotFile &f) {
        return f.named ? '*' + QString::fromStdString(named[f.index].name)
                       : QString::fromStdString(entries[entry].names[f.index]);
    };
    for (const JoinedEntry &j : g.joined) {
        QStringList companions;
        for (const ShotFile &c : j.companions)
            companions << name(j.entry, c);
        // The brackets are printed even around no companions, unlike those of a plain shot. One
        // arg call fills in both texts, so a file name holding something like "%3" is not taken
        // for a place to fill.
        parts << QStringLiteral("#%1=%2[%3]")
                     .arg(j.entry)
                     .arg(name(j.entry, j.main), companions.join(','));
    }
    return parts.join(' ');
}

// The rules written out plainly, in quadratic time: the model the grouping must agree with.
ShotGrouping ModelGroup(const std::vector<std::string> &names, const ShotFormats &f)
{
    // Other covers what is neither picture nor sidecar; such a file is never paired and owns no
    // sidecar.
    enum Kind { Other, Picture, Rendered, Raw, Sidecar };
    const auto in = [](const std::vector<std::string> &list, const std::string &e) {
        return std::find(list.begin(), list.end(), e) != list.end();
    };
    const std::size_t n = names.size();
    std::vector<int> kind(n, Other);
    std::vector<std::string> whole(n), stem(n);
    for (std::size_t i = 0; i < n; ++i) {
        whole[i] = names[i];
        for (char &c : whole[i])
            c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; // ASCII only
        // Only the last extension is cut: "IMG_1.CR2.xmp" has the stem "img_1.cr2", which is how a
        // sidecar names one exact picture. A leading dot starts no extension, so ".xmp" keeps its
        // whole name as stem and stays Other.
        const std::size_t dot = whole[i].rfind('.');
        stem[i] = dot == std::string::npos || dot == 0 ? whole[i] : whole[i].substr(0, dot);
        if (dot == std::string::npos || dot == 0)
            continue;
        const std::string ext = whole[i].substr(dot + 1);
        kind[i] = in(f.raw, ext)            ? Raw
                  : in(f.rendered, ext)     ? Rendered
                  : in(f.pictures, ext)     ? Picture
                  : IsSidecarExtension(ext) ? Sidecar
                                            : Other;
    }
    const auto picture = [&](std::size_t i) { return kind[i] != Other && kind[i] != Sidecar; };
    // The value n is no valid index and means "no main"; only pictures get another.
    std::vector<std::size_t> mainOf(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!picture(i))
            continue;
        // The counts take in every picture of the stem, i itself included, so each picture of a
        // stem reaches the same verdict.
        int raw = 0, rendered = 0, other = 0;
        std::size_t renderedIndex = n;
        for (std::size_t j = 0; j < n; ++j) {
            if (!picture(j) || stem[j] != stem[i])
                continue;
            raw += kind[j] == Raw;
            other += kind[j] == Picture;
            if (kind[j] == Rendered) {
                ++rendered;
                renderedIndex = j;
            }
        }
        // One RAW and one rendered picture with no other make a pair, led by the rendered one.
        // IMG_1.CR2 and IMG_1.JPG both get the JPEG as main; add IMG_1.tif and other is 1, so each
        // of the three is its own main.
        mainOf[i] = raw == 1 && rendered == 1 && other == 0 ? renderedIndex : i;
    }
    ShotGrouping g;
    std::vector<std::size_t> ownerOf(n, n);
    for (std::size_t s = 0; s < n; ++s) {
        if (kind[s] != Sidecar)
            continue;
        // A set of mains, not of matching pictures: IMG_1.xmp beside IMG_1.CR2 and IMG_1.JPG
        // matches both, but both lead to the JPEG, so there is one owner. Beside IMG_1.DNG and
        // IMG_1.NEF there are two.
        std::set<std::size_t> owners;
        for (std::size_t p = 0; p < n; ++p) {
            // Either style matches: the picture's stem, as in IMG_1.xmp, or its full name, as in
            // IMG_1.CR2.xmp.
            if (picture(p) && (stem[p] == stem[s] || whole[p] == stem[s]))
                owners.insert(mainOf[p]);
        }
        // Without an owner the sidecar keeps ownerOf at n and becomes a shot of its own below;
        // with several it is listed as shared and forms no shot.
        if (owners.size() == 1)
            ownerOf[s] = *owners.begin();
        else if (owners.size() > 1)
            g.sharedSidecars.push_back(s);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const bool shared = std::find(g.sharedSidecars.begin(), g.sharedSidecars.end(), i)
                            != g.sharedSidecars.end();
        // Files that have their place elsewhere start no shot, so each file ends up exactly once:
        // as a main file, a companion or a shared sidecar.
        if ((picture(i) && mainOf[i] != i) || (kind[i] == Sidecar && (ownerOf[i] != n || shared)))
            continue;
        Shot shot{i, {}, 0};
        // Companion pictures go before sidecars, each group in folder order. The expected texts
        // depend on this order.
        for (std::size_t j = 0; j < n; ++j) {
            if (picture(j) && j != i && mainOf[j] == i)
                shot.companions.push_back(j);
        }
        for (std::size_t j = 0; j < n; ++j) {
            if (kind[j] == Sidecar && ownerOf[j] == i) {
                shot.companions.push_back(j);
                ++shot.sidecars;
            }
        }
        // The second number is where this shot's companions start in the flat list, so it must be
        // read before the insert below makes the list longer.
        g.shots.push_back({static_cast<std::uint32_t>(shot.main),
                           static_cast<std::uint32_t>(g.companions.size()),
                           static_cast<std::uint32_t>(shot.companions.size()),
                           static_cast<std::uint32_t>(shot.sidecars)});
        g.companions.insert(g.companions.end(), shot.companions.begin(), shot.companions.end());
    }
    return g;
}

} // namespace

// Qt Test runs the private slots; group and named run once for each row their _data functions add,
// the others once.
class TestShots : public QObject
{
    Q_OBJECT
private slots:
    void group_data();
    void group();
    void sidecarCount();
    void agreesWithTheRules();
    void named_data();
    void named();
};

void TestShots::group_data()
{
    QTest::addColumn<QStringList>("folder"); // in natural order, as listed
    QTest::addColumn<QString>("expected");

    QTest::newRow("JPEG only") << QStringList{"IMG_1.JPG", "IMG_2.JPG"} << "IMG_1.JPG IMG_2.JPG";
    QTest::newRow("RAW+JPEG") << QStringList{"IMG_1.CR2", "IMG_1.JPG", "IMG_2.CR2", "img_2.jpg"}
                              << "IMG_1.JPG[IMG_1.CR2] img_2.jpg[IMG_2.CR2]";
    QTest::newRow("RAW+JPEG+both sidecar styles")
        << QStringList{"IMG_0042.CR2", "IMG_0042.CR2.pp3", "IMG_0042.CR2.xmp",
                       "IMG_0042.JPG", "IMG_0042.xmp",     "IMG_0042.JPG.DOP"}
        << "IMG_0042.JPG[IMG_0042.CR2,IMG_0042.CR2.pp3,IMG_0042.CR2.xmp,IMG_0042.xmp,"
           "IMG_0042.JPG.DOP]";
    QTest::newRow("HEIC+AAE") << QStringList{"IMG_7.AAE", "IMG_7.HEIC"} << "IMG_7.HEIC[IMG_7.AAE]";
    QTest::newRow("RAW only with xmp")
        << QStringList{"DSC_1.NEF", "DSC_1.NEF.xmp"} << "DSC_1.NEF[DSC_1.NEF.xmp]";
    // Two RAWs rule out a pair, so the JPEG stands alone too. IMG_1.CR2.xmp still finds one owner
    // because it names the full file.
    QTest::newRow("two RAWs with one stem")
        << QStringList{"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.DNG", "IMG_1.JPG"}
        << "IMG_1.CR2[IMG_1.CR2.xmp] IMG_1.DNG IMG_1.JPG";
    QTest::newRow("RAW with JPEG and HEIC")
        << QStringList{"IMG_1.CR2", "IMG_1.HEIC", "IMG_1.JPG"} << "IMG_1.CR2 IMG_1.HEIC IMG_1.JPG";
    QTest::newRow("JPEG+PNG with one stem")
        << QStringList{"IMG_1.JPG", "IMG_1.PNG"} << "IMG_1.JPG IMG_1.PNG";
    QTest::newRow("exported TIFF beside RAW+JPEG")
        << QStringList{"IMG_1.CR2", "IMG_1.JPG", "IMG_1.tif"} << "IMG_1.CR2 IMG_1.JPG IMG_1.tif";
    QTest::newRow("shared sidecar")
        << QStringList{"IMG_1.DNG", "IMG_1.NEF", "IMG_1.NEF.xmp", "IMG_1.xmp"}
        << "IMG_1.DNG IMG_1.NEF[IMG_1.NEF.xmp] | shared: IMG_1.xmp";
    // Stems are matched without regard to case, so the sidecar has two possible owners and goes to
    // neither.
    QTest::newRow("names differing in case only are two files")
        << QStringList{"IMG_1.JPG", "IMG_1.jpg", "IMG_1.xmp"}
        << "IMG_1.JPG IMG_1.jpg | shared: IMG_1.xmp";
    QTest::newRow("other files stay, also with a picture's stem")
        << QStringList{"IMG_1.JPG", "IMG_1.txt", "notes.txt", "orphan.xmp", "README"}
        << "IMG_1.JPG IMG_1.txt notes.txt orphan.xmp README";
    QTest::newRow("a sidecar of a plain picture")
        << QStringList{"scan.png", "scan.png.xmp"} << "scan.png[scan.png.xmp]";
    // The sidecar's stem is the full name of notes.txt, but only a picture can own a sidecar.
    QTest::newRow("no sidecar for files that are no pictures")
        << QStringList{"notes.txt", "notes.txt.xmp"} << "notes.txt notes.txt.xmp";
    QTest::newRow("long stems: letter case ignored over the whole stem")
        << QStringList{"Holiday_2024_Beach_Sunset_0001.CR2", "holiday_2024_beach_sunset_0001.jpg",
                       "HOLIDAY_2024_BEACH_SUNSET_0001.CR2.xmp"}
        << "holiday_2024_beach_sunset_0001.jpg[Holiday_2024_Beach_Sunset_0001.CR2,"
           "HOLIDAY_2024_BEACH_SUNSET_0001.CR2.xmp]";
    // The stems differ in their last character only, so a comparison that stopped early would
    // group these files.
    QTest::newRow("long stems that differ only late")
        << QStringList{"Holiday_2024_Beach_Sunset_0001.CR2", "Holiday_2024_Beach_Sunset_0002.JPG",
                       "Holiday_2024_Beach_Sunset_0003.xmp"}
        << "Holiday_2024_Beach_Sunset_0001.CR2 Holiday_2024_Beach_Sunset_0002.JPG "
           "Holiday_2024_Beach_Sunset_0003.xmp";
    // IMG has no extension and .jpg only a leading dot, so neither is a picture and IMG.xmp finds
    // no owner.
    QTest::newRow("dot files and names without extension")
        << QStringList{".xmp", ".jpg", "IMG", "IMG.xmp"} << ".xmp .jpg IMG IMG.xmp";
}

void TestShots::group()
{
    QFETCH(QStringList, folder);
    QFETCH(QString, expected);
    std::vector<std::string> names;
    for (const QString &n : folder)
        names.push_back(n.toStdString());
    QCOMPARE(Describe(names, GroupShots(names, Formats())), expected);
}

// Describe leaves the sidecar count out, so it is checked here: A.JPG leads A.CR2, A.CR2.xmp and
// A.xmp, which makes three companions, two of them sidecars.
void TestShots::sidecarCount()
{
    const std::vector<std::string> names{"A.CR2", "A.CR2.xmp", "A.JPG", "A.xmp"};
    const ShotGrouping g = GroupShots(names, Formats());
    QCOMPARE(g.shots.size(), std::size_t(1));
    QCOMPARE(g.shots[0].companions, 3u);
    QCOMPARE(g.shots[0].sidecars, 2u);
}

// Random folders from names built to collide: stems in several letter cases, short and past
// the length kept inline, sidecars of both styles, and of files that are no pictures.
void TestShots::agreesWithTheRules()
{
    const std::vector<std::string> stems{"IMG_1",
                                         "img_1",
                                         "IMG_2",
                                         "Img_2",
                                         "x",
                                         "Holiday_2024_Beach_Sunset_0001",
                                         "HOLIDAY_2024_beach_sunset_0001",
                                         "Holiday_2024_Beach_Sunset_0002"};
    const std::vector<std::string> exts{"CR2", "cr2", "NEF", "DNG", "JPG", "jpg", "JPEG", "HEIC",
                                        "png", "tif", "txt", "xmp", "XMP", "pp3", "aae"};
    // Each stem and extension gives three names, bare and with two sidecar endings, so 8 x 15 x 3
    // = 360 different names, among them sidecars of sidecars.
    std::vector<std::string> pool;
    for (const std::string &stem : stems) {
        for (const std::string &ext : exts) {
            pool.push_back(stem + "." + ext);
            for (const char *sidecar : {"xmp", "DOP"})
                pool.push_back(stem + "." + ext + "." + sidecar);
        }
    }
    // A fixed seed, so a failing folder turns up again on the next run with the same standard
    // library.
    std::mt19937 random(25);
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> names = pool;
        std::shuffle(names.begin(), names.end(), random);
        // Leaves 1 to 14 names in shuffled, not natural, order. The pool holds no name twice, so
        // neither does a folder.
        names.resize(1 + random() % 14);
        const QString model = Describe(names, ModelGroup(names, Formats()));
        QCOMPARE(Describe(names, GroupShots(names, Formats())), model);
    }
}

void TestShots::named_data()
{
    // Files are "f:name", f naming the folder; an entry lists its main file first.
    QTest::addColumn<QStringList>("board");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<QString>("expected");

    QTest::newRow("a shot dropped back whole, in drag order")
        << QStringList{} << QStringList{"a:IMG_1.JPG", "a:IMG_1.CR2", "a:IMG_1.xmp"}
        << "IMG_1.JPG[IMG_1.CR2,IMG_1.xmp]";
    // Each RAW is named before its JPEG, yet the JPEG becomes the main file.
    QTest::newRow("chosen in name order: each shot where its picture is")
        << QStringList{}
        << QStringList{"a:IMG_1.CR2", "a:IMG_1.JPG", "a:IMG_2.CR2", "a:IMG_2.JPG", "a:z.txt"}
        << "IMG_1.JPG[IMG_1.CR2] IMG_2.JPG[IMG_2.CR2] z.txt";
    QTest::newRow("one stem in two folders: two files")
        << QStringList{} << QStringList{"a:IMG_1.JPG", "b:IMG_1.CR2"} << "IMG_1.JPG IMG_1.CR2";
    // GroupShots sets a shared sidecar apart; here it comes back as a shot of its own.
    QTest::newRow("a sidecar alone, and one several could claim, stay files")
        << QStringList{} << QStringList{"a:IMG_1.CR2", "a:IMG_1.NEF", "a:IMG_1.xmp", "a:x.xmp"}
        << "IMG_1.CR2 IMG_1.NEF IMG_1.xmp x.xmp";
    // "#1" because IMG_1 is the board's second entry. The new RAW goes before the sidecar the
    // entry already had.
    QTest::newRow("a RAW joins the JPEG on the board")
        << QStringList{"a:IMG_0.JPG", "a:IMG_1.JPG,IMG_1.xmp"} << QStringList{"a:IMG_1.CR2"}
        << "#1=IMG_1.JPG[*IMG_1.CR2,IMG_1.xmp]";
    // Joining can change an entry's main file: the RAW and the named JPEG make a pair led by the
    // JPEG, and the old main becomes a companion.
    QTest::newRow("a JPEG takes over the RAW on the board")
        << QStringList{"a:IMG_1.CR2,IMG_1.CR2.xmp"} << QStringList{"a:IMG_1.JPG", "a:IMG_1.JPG.xmp"}
        << "#0=*IMG_1.JPG[IMG_1.CR2,IMG_1.CR2.xmp,*IMG_1.JPG.xmp]";
    QTest::newRow("a sidecar joins a whole shot")
        << QStringList{"a:IMG_1.JPG,IMG_1.CR2"} << QStringList{"a:IMG_1.CR2.pp3"}
        << "#0=IMG_1.JPG[IMG_1.CR2,*IMG_1.CR2.pp3]";
    QTest::newRow("only in the entry's own folder")
        << QStringList{"a:IMG_1.JPG"} << QStringList{"b:IMG_1.CR2"} << "IMG_1.CR2";
    // The NEF would be the stem's second RAW, so the entry stays as it is and keeps IMG_1.xmp.
    QTest::newRow("a second RAW joins nothing, nor takes the shot's sidecar")
        << QStringList{"a:IMG_1.JPG,IMG_1.CR2,IMG_1.xmp"} << QStringList{"a:IMG_1.NEF"}
        << "IMG_1.NEF";
    QTest::newRow("a sidecar shared by two entries stays a file")
        << QStringList{"a:IMG_1.CR2", "a:IMG_1.NEF"} << QStringList{"a:IMG_1.xmp"} << "IMG_1.xmp";
    QTest::newRow("a file the entry holds already is listed again, not joined")
        << QStringList{"a:IMG_1.JPG,IMG_1.xmp"} << QStringList{"a:IMG_1.xmp"} << "IMG_1.xmp";
    // New shots are described before joined entries. The RAW precedes the sidecar although it was
    // named after it.
    QTest::newRow("joining and new shots side by side")
        << QStringList{"a:IMG_1.JPG"}
        << QStringList{"a:IMG_2.JPG", "a:IMG_1.xmp", "a:IMG_2.CR2", "a:IMG_1.CR2"}
        << "IMG_2.JPG[IMG_2.CR2] #0=IMG_1.JPG[*IMG_1.CR2,*IMG_1.xmp]";
}

void TestShots::named()
{
    QFETCH(QStringList, board);
    QFETCH(QStringList, named);
    std::vector<FolderFile> files;
    for (const QString &n : named)
        files.push_back(Named(n));
    std::vector<EntryFiles> entries;
    for (const QString &b : board) {
        EntryFiles e;
        // mid(2) drops the folder and the colon; the names keep their order, so index 0 is the
        // entry's main file.
        for (const QString &name : b.mid(2).split(','))
            e.names.push_back(name.toStdString());
        // The same character code as in Named, so 'a' on the board and 'a' among the named files
        // are one folder.
        e.folder = static_cast<std::size_t>(b.at(0).unicode());
        entries.push_back(std::move(e));
    }
    // QTEST fetches the column "expected" of the current row itself.
    QTEST(DescribeNamed(files, entries, GroupNamed(files, entries, Formats())), "expected");
}

// Runs without a GUI application. The class is declared in a .cpp file, so the moc include below
// has to supply its meta-object code.
QTEST_GUILESS_MAIN(TestShots)
#include "tst_shots.moc"
