#include "journal.h"

#include "board/paths.h"
#include "folderlisting.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

namespace {

constexpr std::string_view kMagic = "tavrelo-rename-journal 1";
constexpr std::string_view kSuffix = ".journal";

std::string Encode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() + 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > 0x20 && c < 0x7F && c != '%') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out.empty() ? std::string("%") : out; // "%" alone: the empty text
}

std::optional<std::string> Decode(std::string_view text)
{
    if (text == "%")
        return std::string();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = HexDigitValue(text[i + 1]);
        const int lo = HexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool MakeFolders(const std::string &folder)
{
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        if (::mkdir(folder.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool SyncFolder(const std::string &folder)
{
    const Fd dir = OpenFolder(folder);
    return dir.Valid() && ::fsync(dir.Get()) == 0;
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

// Applies one line to data; false when it is malformed.
bool ParseLine(std::string_view line, JournalData &data, bool &ended)
{
    const auto f = Fields(line);
    const std::string_view kind = f[0];
    if (kind == "folder" && f.size() == 5 && !ended) {
        const auto path = Decode(f[4]);
        data.folders.push_back({path.value_or(""), static_cast<std::uint64_t>(ParseInteger(f[1])),
                                static_cast<std::uint64_t>(ParseInteger(f[2])), f[3] == "1"});
        return path.has_value();
    }
    if (kind == "file" && f.size() >= 9 && !ended) {
        JournalFile file;
        file.folder = static_cast<int>(ParseInteger(f[1]));
        file.key.device = static_cast<std::uint64_t>(ParseInteger(f[2]));
        file.key.inode = static_cast<std::uint64_t>(ParseInteger(f[3]));
        file.key.size = ParseInteger(f[4]);
        file.key.mtimeNs = ParseInteger(f[5]);
        file.key.birthNs = ParseInteger(f[6]);
        const auto oldName = Decode(f[7]), newName = Decode(f[8]);
        if (!oldName || !newName || file.folder < 0
            || file.folder >= static_cast<int>(data.folders.size()))
            return false;
        file.oldName = *oldName;
        file.newName = *newName;
        for (std::size_t t = 9; t < f.size(); ++t) {
            if (const auto temp = Decode(f[t]))
                file.temps.push_back(*temp);
        }
        data.files.push_back(std::move(file));
        return true;
    }
    if (kind == "end" && !ended) {
        ended = true;
        return true;
    }
    if (!ended)
        return false;
    if (kind == "temp" && f.size() == 3) {
        const auto index = ParseInteger(f[1]);
        const auto name = Decode(f[2]);
        if (name && index >= 0 && index < static_cast<std::int64_t>(data.files.size()))
            data.files[static_cast<std::size_t>(index)].temps.push_back(*name);
    } else if (kind == "claim" && f.size() == 2) {
        if (const auto path = Decode(f[1]))
            data.claims.push_back(*path);
    } else if (kind == "done" && f.size() == 2) {
        data.done = ParseInteger(f[1]);
    }
    return true; // an unknown or cut record is ignored: the plan alone suffices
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

std::string FormatJournal(const JournalData &data)
{
    std::ostringstream out;
    out << kMagic << '\n';
    for (const JournalFolder &d : data.folders)
        out << "folder " << d.device << ' ' << d.inode << ' ' << (d.stableIdentity ? 1 : 0) << ' '
            << Encode(d.path) << '\n';
    for (const JournalFile &f : data.files) {
        out << "file " << f.folder << ' ' << f.key.device << ' ' << f.key.inode << ' ' << f.key.size
            << ' ' << f.key.mtimeNs << ' ' << f.key.birthNs << ' ' << Encode(f.oldName) << ' '
            << Encode(f.newName);
        for (const std::string &t : f.temps)
            out << ' ' << Encode(t);
        out << '\n';
    }
    out << "end\n";
    for (const std::string &path : data.claims)
        out << "claim " << Encode(path) << '\n';
    return out.str();
}

std::optional<JournalData> ParseJournal(const std::string &text)
{
    JournalData data;
    bool ended = false;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            break; // a cut last line
        const std::string_view line(text.data() + start, nl - start);
        start = nl + 1;
        if (first) {
            if (line != kMagic)
                return std::nullopt;
            first = false;
            continue;
        }
        if (!ParseLine(line, data, ended))
            return std::nullopt;
    }
    if (!ended)
        return std::nullopt;
    return data;
}

std::optional<std::string> ReadWholeFile(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<Journal> Journal::Create(const std::string &folder, const JournalData &data)
{
    if (!MakeFolders(folder))
        return std::nullopt;
    std::random_device random;
    Journal journal;
    for (int attempt = 0; attempt < 16 && !journal.m_fd.Valid(); ++attempt) {
        journal.m_path = folder + "rename-" + std::to_string(::getpid()) + '-'
                         + std::to_string(random()) + std::string(kSuffix);
        journal.m_fd = Fd(
            ::open(journal.m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    }
    if (!journal.m_fd.Valid())
        return std::nullopt;
    if (::flock(journal.m_fd.Get(), LOCK_EX | LOCK_NB) != 0
        || !WriteAll(journal.m_fd.Get(), FormatJournal(data)) || ::fsync(journal.m_fd.Get()) != 0
        || !SyncFolder(folder)) {
        const int err = errno;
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
    return Append("temp " + std::to_string(file) + ' ' + Encode(name) + '\n', true);
}

bool Journal::AddClaim(const std::string &path)
{
    return Append("claim " + Encode(path) + '\n', true);
}

bool Journal::AddDone(long moves)
{
    return Append("done " + std::to_string(moves) + '\n', false);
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
    ReadFolder(dir.Get(), [&](const char *name, unsigned char) {
        const std::string_view n(name);
        if (n.size() > kSuffix.size() && n.substr(0, 7) == "rename-"
            && n.substr(n.size() - kSuffix.size()) == kSuffix)
            paths.push_back(folder + std::string(n));
    });
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace tavrelo
