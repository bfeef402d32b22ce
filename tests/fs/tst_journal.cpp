// The rename journal's text: what is written is read back, and damaged text is never taken
// for a whole plan.
#include "fs/journal.h"

#include <QtTest>

using namespace tavrelo;

class TestJournal : public QObject
{
    Q_OBJECT
private slots:
    void damaged_data();
    void damaged();
    void everyCutAndFlip();
    void firstFormatContinued();
    void sealsAreTheCommonCrc32();
};

namespace {

JournalData Sample()
{
    JournalData data;
    data.folders = {{"/p/\xff q/", {18446744073709551615ull, 2}, true}, {"", {3, 4}, false}};
    data.files = {{0,
                   FileKey{5, 6, 1, 7, -8, 9, 0xfedcba9876543210ull, false},
                   "a\nb",
                   "n 1",
                   {"tavrelo-tmp-1-a"}},
                  {1, FileKey{1, 2, 1, 0, 0, 0, 0, false}, "%", "", {}}};
    return data;
}

// The journal with line `index` (0: the first) replaced by `line`, sealed as the writer would.
std::string WithLine(std::size_t index, const std::string &line)
{
    const std::string text = FormatJournal(Sample());
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i)
        start = text.find('\n', start) + 1;
    const std::size_t end = text.find('\n', start) + 1;
    return text.substr(0, start) + SealRecord(line) + text.substr(end);
}

} // namespace

// Lines that are sealed correctly but say something a journal never says.
void TestJournal::damaged_data()
{
    QTest::addColumn<QByteArray>("text");
    const auto row = [](const char *name, const std::string &text) {
        QTest::newRow(name) << QByteArray::fromStdString(text);
    };
    row("not a journal", "something else\nend\n");
    row("empty", "");
    row("unknown plan line", WithLine(1, "fold 1 2 1 %2F"));
    row("number with a sign", WithLine(1, "folder +1 2 1 %2F"));
    row("number too large", WithLine(1, "folder 18446744073709551616 2 1 %2F"));
    row("number in hex", WithLine(1, "folder $10 2 1 %2F"));
    row("identity flag", WithLine(1, "folder 1 2 2 %2F"));
    row("bad escape", WithLine(1, "folder 1 2 1 %2"));
    row("file in a folder not listed", WithLine(3, "file 7 5 6 7 -8 9 0 a b"));
    row("file with a field missing", WithLine(3, "file 0 5 6 7 -8 0 a b"));
    row("end that counts another plan", WithLine(5, "end 2 3 00000000"));
    row("over-long garbage line", WithLine(2, std::string(1 << 20, 'x')));
    row("record garbage then a whole record",
        FormatJournal(Sample()) + "garbage\n" + SealRecord("done 1"));
}

void TestJournal::damaged()
{
    QFETCH(QByteArray, text);
    QVERIFY(!ReadJournal(text.toStdString()).Whole());
}

// Every cut and every changed bit: the plan is whole only when all of it is there unchanged.
void TestJournal::everyCutAndFlip()
{
    const std::string plan = FormatJournal(Sample());
    const std::string text = plan + SealRecord("temp 1 t2") + SealRecord("done 7");
    const JournalRead whole = ReadJournal(text);
    QVERIFY(whole.Whole());
    QCOMPARE(whole.wholeBytes, text.size());
    QCOMPARE(whole.data.folders[0].identity.device, 18446744073709551615ull);
    QCOMPARE(whole.data.files[0].newName, std::string("n 1"));
    QCOMPARE(whole.data.files[0].key.fingerprint, 0xfedcba9876543210ull);
    QCOMPARE(whole.data.files[1].temps, std::vector<std::string>{"t2"});
    QCOMPARE(whole.data.done, 7L);
    const std::size_t lastRecord = text.size() - SealRecord("done 7").size();
    for (std::size_t at = 0; at < text.size(); ++at) {
        const JournalRead cut = ReadJournal(text.substr(0, at));
        QVERIFY2(cut.Whole() == (at >= plan.size()), qPrintable(QString("cut at %1").arg(at)));
        if (cut.Whole())
            QVERIFY(cut.wholeBytes <= at && text.compare(cut.wholeBytes - 1, 1, "\n") == 0);
        std::string flipped = text;
        flipped[at] = static_cast<char>(flipped[at] ^ 0x10);
        const JournalRead read = ReadJournal(flipped);
        // Only a last record without its line feed reads as torn (a write cut short): it is cut
        // off, the rest stands. A whole line that fails its seal is damage.
        QVERIFY2(read.Whole() == (at == text.size() - 1),
                 qPrintable(QString("flip at %1").arg(at)));
        if (read.Whole())
            QCOMPARE(read.wholeBytes, lastRecord);
    }
}

// A journal of the first format, continued by a recovery that appends sealed records.
void TestJournal::firstFormatContinued()
{
    const std::string text = "tavrelo-rename-journal 1\nfolder 1 2 1 %2Fx%2F\n"
                             "file 0 1 2 3 4 5 a b\nend\ntemp 0 t1\n"
                             + SealRecord("temp 0 t2");
    const JournalRead read = ReadJournal(text);
    QVERIFY(read.Whole());
    QCOMPARE(read.data.files.at(0).temps, (std::vector<std::string>{"t1", "t2"}));
}

// Journals written by earlier releases must still unseal: the seal is the CRC-32 of zlib,
// pinned here at lengths around the eight bytes the checksum takes a step.
void TestJournal::sealsAreTheCommonCrc32()
{
    QCOMPARE(SealRecord("123456789"), std::string("123456789 *cbf43926\n"));
    const std::string line =
        "file 0 2049 1234567 42 1700000000123456789 0 0 IMG_0001.JPG p_00001.JPG";
    QCOMPARE(SealRecord(line), line + " *3111935e\n");
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(i));
    QCOMPARE(SealRecord(bytes), bytes + " *29058c73\n");
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
