#include "journal.h"

#include "base/fileio.h"
#include "base/paths.h"
#include "base/text.h"
#include "folderlisting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

namespace {

constexpr std::string_view kMagic = "tavrelo-rename-journal 2";
constexpr std::string_view kOldMagic = "tavrelo-rename-journal 1"; // no seals; still read
constexpr std::string_view kSuffix = ".journal";
constexpr std::string_view kPartial = ".journal.partial"; // being written
constexpr std::string_view kKept = ".damaged";            // kept aside, never acted on

// Names and paths: every byte that is no printable ASCII, a space or '%' as %XX, so that a
// field never holds a space or a line feed; "%" alone is the empty text.
bool Plain(unsigned char c)
{
    return c > 0x20 && c < 0x7F && c != '%';
}

std::string Encode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + 2);
    AppendPercentEncoded(out, bytes, Plain);
    return out.empty() ? std::string("%") : out;
}

std::optional<std::string> Decode(std::string_view text)
{
    return text == "%" ? std::optional<std::string>(std::string()) : PercentDecoded(text);
}

// Number fields as the journal writes them: decimal digits, after a '-' for a signed one,
// nothing else, and nothing that does not fit.
std::optional<std::uint64_t> Unsigned(std::string_view field)
{
    if (field.empty() || field.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : field) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (digit > 9 || value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::int64_t> Signed(std::string_view field)
{
    const bool negative = field.starts_with('-');
    const auto value = Unsigned(negative ? field.substr(1) : field);
    if (!value || *value > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    return negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
}

bool SyncFolder(const std::string &folder)
{
    const Fd dir = OpenFolder(folder);
    return dir.Valid() && ::fsync(dir.Get()) == 0;
}

// Renames one file of the state folder to another name there, never replacing one.
bool PutInPlace(const std::string &from, const std::string &to)
{
    const Fd dir = OpenFolder(FolderPart(from));
    const int err = dir.Valid() ? RenameAt(dir.Get(), FilePart(from), FilePart(to)).error : errno;
    errno = err;
    return err == 0;
}

// One plan or record line split at spaces.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
        const std::size_t space = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, space - start));
        start = space + 1;
    }
    return fields;
}

bool ParseFolderLine(const std::vector<std::string_view> &f, JournalData &data)
{
    const auto device = Unsigned(f[1]), inode = Unsigned(f[2]);
    const auto path = Decode(f[4]);
    if (!device || !inode || (f[3] != "0" && f[3] != "1") || !path)
        return false;
    data.folders.push_back({*path, {*device, *inode}, f[3] == "1"});
    return true;
}

// "file FOLDER DEVICE INODE SIZE MTIME BIRTH [PRINT] OLD NEW TEMP...": the fingerprint came
// with the seals.
bool ParseFileLine(std::vector<std::string_view> f, JournalData &data, bool sealed)
{
    const auto print = sealed && f.size() > 7 ? Unsigned(f[7]) : std::optional<std::uint64_t>(0);
    if (sealed && f.size() > 7)
        f.erase(f.begin() + 7);
    if (f.size() < 9)
        return false;
    const auto folder = Unsigned(f[1]), device = Unsigned(f[2]), inode = Unsigned(f[3]);
    const auto size = Signed(f[4]), mtime = Signed(f[5]), birth = Signed(f[6]);
    const auto oldName = Decode(f[7]), newName = Decode(f[8]);
    if (!folder || *folder >= data.folders.size() || !device || !inode || !size || !mtime || !birth
        || !print || !oldName || !newName)
        return false;
    JournalFile file;
    file.folder = static_cast<int>(*folder);
    file.key.device = *device;
    file.key.inode = *inode;
    file.key.size = *size;
    file.key.mtimeNs = *mtime;
    file.key.birthNs = *birth;
    file.key.fingerprint = *print;
    file.oldName = *oldName;
    file.newName = *newName;
    for (std::size_t t = 9; t < f.size(); ++t) {
        const auto temp = Decode(f[t]);
        if (!temp)
            return false;
        file.temps.push_back(*temp);
    }
    data.files.push_back(std::move(file));
    return true;
}

// Applies one plan line to data; false when it is malformed.
bool ParsePlanLine(std::string_view line, JournalData &data, bool sealed)
{
    const auto f = Fields(line);
    if (f[0] == "folder" && f.size() == 5)
        return ParseFolderLine(f, data);
    if (f[0] == "file")
        return ParseFileLine(f, data, sealed);
    return false;
}

// Applies one record after the plan. An unknown record is passed over: the plan alone suffices.
void ParseRecord(std::string_view line, JournalData &data)
{
    const auto f = Fields(line);
    const std::string_view kind = f[0];
    if (kind == "temp" && f.size() == 3) {
        const auto index = Unsigned(f[1]);
        const auto name = Decode(f[2]);
        if (name && index && *index < data.files.size())
            data.files[static_cast<std::size_t>(*index)].temps.push_back(*name);
    } else if (kind == "shot" && f.size() == 3) {
        const auto index = Unsigned(f[1]), first = Unsigned(f[2]);
        if (index && first && *index < data.files.size() && *first <= *index)
            data.files[static_cast<std::size_t>(*index)].shot = static_cast<long>(*first);
    } else if (kind == "claim" && f.size() == 2) {
        if (const auto path = Decode(f[1]))
            data.claims.push_back(*path);
    } else if (kind == "done" && f.size() == 2) {
        data.done = static_cast<long>(Signed(f[1]).value_or(data.done));
    }
}

// CRC-32 (the one of zlib), eight bytes a step ("slicing by 8"): a large batch's plan is
// megabytes, sealed line by line and once more as a whole.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0)
{
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (std::size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
        return t;
    }();
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    crc = ~crc;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint32_t low =
            crc ^ (byte(i) | byte(i + 1) << 8 | byte(i + 2) << 16 | byte(i + 3) << 24);
        crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF]
              ^ tables[4][low >> 24] ^ tables[3][byte(i + 4)] ^ tables[2][byte(i + 5)]
              ^ tables[1][byte(i + 6)] ^ tables[0][byte(i + 7)];
    }
    for (; i < bytes.size(); ++i)
        crc = tables[0][(crc ^ byte(i)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string Hex8(std::uint32_t value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = kHex[value & 0xF];
    return out;
}

// The content of a sealed line ("content *crc32"), or nullopt when the seal does not match.
std::optional<std::string_view> Unseal(std::string_view line)
{
    constexpr std::size_t kSeal = 10; // " *" and 8 hex digits
    if (line.size() < kSeal || line.substr(line.size() - kSeal, 2) != " *")
        return std::nullopt;
    const std::string_view content = line.substr(0, line.size() - kSeal);
    if (Hex8(Crc32(content)) != line.substr(line.size() - 8))
        return std::nullopt;
    return content;
}

// The end of the plan: "end FOLDERS FILES PLANCRC" where the crc covers the plan's lines.
std::string EndRecord(const JournalData &data, std::uint32_t planCrc)
{
    return "end " + std::to_string(data.folders.size()) + ' ' + std::to_string(data.files.size())
           + ' ' + Hex8(planCrc);
}

// Reads the lines after the first; version 1 lines carry no seal and the plan ends in "end".
JournalRead ReadLines(std::string_view text, std::size_t start, bool sealed)
{
    JournalRead read;
    std::uint32_t planCrc = Crc32(text.substr(0, start));
    bool damagedRecord = false; // a record failed its seal; only a last one may (a torn write)
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        const std::string_view raw =
            text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // A first-format journal continued by a recovery of this version has sealed records.
        const auto line = nl == std::string_view::npos ? std::nullopt
                          : sealed                     ? Unseal(raw)
                                                       : std::optional(Unseal(raw).value_or(raw));
        if (!read.planEnded) {
            const bool end =
                line && (sealed ? *line == EndRecord(read.data, planCrc) : *line == "end");
            if (end) {
                read.planEnded = true;
            } else if (!line || !ParsePlanLine(*line, read.data, sealed)) {
                return read; // the plan is damaged or cut
            }
            planCrc = Crc32(text.substr(start, nl + 1 - start), planCrc);
        } else if (!line) {
            // A write cut short leaves a record without its line feed, or with the zeros of
            // blocks the data did not reach; a whole line that fails its seal is damage.
            if (nl != std::string_view::npos && raw.find('\0') == std::string_view::npos) {
                read.recordsIntact = false;
                return read;
            }
            damagedRecord = true;
            if (nl == std::string_view::npos)
                break;
        } else if (damagedRecord) {
            read.recordsIntact = false; // whole records follow a damaged one
            return read;
        } else {
            ParseRecord(*line, read.data);
        }
        start = nl + 1;
        if (!damagedRecord)
            read.wholeBytes = start;
    }
    return read;
}

} // namespace

std::string StateFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/tavrelo/";
    const char *home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/state/tavrelo/";
}

namespace {

void AppendSealed(std::string &out, std::string_view content)
{
    out.append(content).append(" *").append(Hex8(Crc32(content))).push_back('\n');
}

template <typename Number> void AppendNumber(std::string &out, Number value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

std::string SealRecord(std::string_view content)
{
    std::string out;
    AppendSealed(out, content);
    return out;
}

std::string FormatJournal(const JournalData &data)
{
    std::string plan = SealRecord(kMagic);
    for (const JournalFolder &d : data.folders)
        plan += SealRecord("folder " + std::to_string(d.identity.device) + ' '
                           + std::to_string(d.identity.inode) + ' ' + (d.stableIdentity ? '1' : '0')
                           + ' ' + Encode(d.path));
    // One line buffer for all files: a batch has tens of thousands.
    std::string line;
    for (const JournalFile &f : data.files) {
        line.assign("file ");
        const auto field = [&](auto number) {
            AppendNumber(line, number);
            line.push_back(' ');
        };
        field(f.folder);
        field(f.key.device);
        field(f.key.inode);
        field(f.key.size);
        field(f.key.mtimeNs);
        field(f.key.birthNs);
        AppendNumber(line, f.key.fingerprint);
        for (const std::string *name : {&f.oldName, &f.newName}) {
            line.push_back(' ');
            line.append(Encode(*name));
        }
        for (const std::string &t : f.temps)
            line.append(" ").append(Encode(t));
        AppendSealed(plan, line);
    }
    plan += SealRecord(EndRecord(data, Crc32(plan)));
    for (std::size_t k = 0; k < data.files.size(); ++k) {
        if (data.files[k].shot >= 0)
            plan +=
                SealRecord("shot " + std::to_string(k) + ' ' + std::to_string(data.files[k].shot));
    }
    for (const std::string &path : data.claims)
        plan += SealRecord("claim " + Encode(path));
    return plan;
}

JournalRead ReadJournal(std::string_view text)
{
    const std::size_t nl = text.find('\n');
    const std::string_view first = text.substr(0, nl == std::string_view::npos ? 0 : nl);
    if (first == kOldMagic)
        return ReadLines(text, nl + 1, false);
    if (Unseal(first) == kMagic)
        return ReadLines(text, nl + 1, true);
    return {};
}

std::optional<Journal> Journal::Create(const std::string &folder, const JournalData &data)
{
    if (!MakeFolders(folder, 0700))
        return std::nullopt;
    std::random_device random;
    Journal journal;
    std::string partial;
    for (int attempt = 0; attempt < 16 && !journal.m_fd.Valid(); ++attempt) {
        journal.m_path = folder + "rename-" + std::to_string(::getpid()) + '-'
                         + std::to_string(random()) + std::string(kSuffix);
        partial = journal.m_path + std::string(kPartial);
        journal.m_fd =
            Fd(::open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    }
    if (!journal.m_fd.Valid())
        return std::nullopt;
    // Whole and durable under its partial name first: the name the next start looks for only
    // ever holds a complete plan.
    if (::flock(journal.m_fd.Get(), LOCK_EX | LOCK_NB) != 0
        || !WriteAll(journal.m_fd.Get(), FormatJournal(data)) || ::fsync(journal.m_fd.Get()) != 0
        || !PutInPlace(partial, journal.m_path) || !SyncFolder(folder)) {
        const int err = errno;
        ::unlink(partial.c_str());
        ::unlink(journal.m_path.c_str());
        errno = err;
        return std::nullopt;
    }
    return journal;
}

std::optional<Journal> Journal::Open(const std::string &path)
{
    Journal journal;
    journal.m_path = path;
    journal.m_fd = Fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    if (!journal.m_fd.Valid() || ::flock(journal.m_fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    return journal;
}

bool Journal::Append(const std::string &line, bool durable)
{
    return m_fd.Valid() && WriteAll(m_fd.Get(), line) && (!durable || ::fdatasync(m_fd.Get()) == 0);
}

bool Journal::AddTemp(std::size_t file, const std::string &name)
{
    return Append(SealRecord("temp " + std::to_string(file) + ' ' + Encode(name)), true);
}

bool Journal::AddClaim(const std::string &path)
{
    // Written, not synced: a killed program's writes reach the file all the same, and the
    // record only lets recovery remove an empty placeholder. Lost in a power cut, it leaves
    // that placeholder in place, which blocks its name like any other file; no file is lost.
    // Syncing it cost a disk flush per file on file systems that need placeholders.
    return Append(SealRecord("claim " + Encode(path)), false);
}

bool Journal::AddDone(long moves)
{
    return Append(SealRecord("done " + std::to_string(moves)), false);
}

bool Journal::CutTo(std::size_t bytes)
{
    return m_fd.Valid() && ::ftruncate(m_fd.Get(), static_cast<off_t>(bytes)) == 0
           && ::fdatasync(m_fd.Get()) == 0;
}

void Journal::Remove()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    m_path.clear();
    m_fd = Fd();
}

std::vector<std::string> ListJournals(const std::string &folder)
{
    std::vector<std::string> paths;
    const Fd dir = OpenFolder(folder);
    if (!dir.Valid())
        return paths;
    const auto endsWith = [](std::string_view n, std::string_view end) {
        return n.size() > end.size() && n.substr(n.size() - end.size()) == end;
    };
    ReadFolder(dir.Get(), [&](const char *name, unsigned char) {
        const std::string_view n(name);
        if (n.substr(0, 7) != "rename-")
            return;
        if (endsWith(n, kSuffix)) {
            paths.push_back(folder + std::string(n));
        } else if (endsWith(n, kPartial)) {
            // Never put in place, so no move followed it; unless its writer is still at it.
            const Fd partial(::openat(dir.Get(), name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            if (partial.Valid() && ::flock(partial.Get(), LOCK_EX | LOCK_NB) == 0)
                ::unlinkat(dir.Get(), name, 0);
        }
    });
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string KeepJournalAside(const std::string &path)
{
    for (int n = 0; n < 100; ++n) {
        const std::string kept =
            path + (n == 0 ? std::string() : '-' + std::to_string(n)) + std::string(kKept);
        if (PutInPlace(path, kept)) {
            SyncFolder(FolderPart(path));
            return kept;
        }
        if (errno != EEXIST)
            break;
    }
    return {};
}

} // namespace tavrelo
