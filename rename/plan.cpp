#include "plan.h"

#include "base/paths.h"
#include "base/text.h"
#include "pattern.h"

#include <algorithm>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrelo {

namespace {

constexpr std::size_t kTokenDigits = 8;

struct FileKeyHash
{
    std::size_t operator()(const FileKey &k) const
    {
        return std::hash<FileIdentity>()(k.Identity());
    }
};

} // namespace

std::string TemporaryName(std::string_view fileName, std::uint32_t token)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kTemporaryPrefix);
    for (int shift = 28; shift >= 0; shift -= 4)
        name += kHex[(token >> shift) & 0xF];
    name += '-';
    std::size_t room = std::min(kMaxNameBytes - name.size(), fileName.size());
    while (room > 0 && room < fileName.size() && (fileName[room] & 0xC0) == 0x80)
        --room; // fileName[room] continues a character: cut before that character
    name.append(fileName.substr(0, room));
    return name;
}

std::optional<std::string> NameFromTemporary(std::string_view name)
{
    const std::size_t head = kTemporaryPrefix.size() + kTokenDigits + 1;
    if (name.size() < head || name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix
        || name[head - 1] != '-')
        return std::nullopt;
    for (std::size_t i = kTemporaryPrefix.size(); i < head - 1; ++i) {
        if (HexDigitValue(name[i]) < 0)
            return std::nullopt;
    }
    return std::string(name.substr(head));
}

namespace {

// PlanRename's phases over shared state; each phase reads what the earlier ones left.
class Planner
{
public:
    Planner(RenamePlan &plan, const FileProbe &probe)
        : m_plan(plan)
        , m_entries(plan.entries)
        , m_probe(probe)
    {}

    void ExpandTargets(const std::vector<std::string> &paths, const std::vector<std::string> &names,
                       const std::vector<FileIdentity> &added, bool oneNamePerFile);
    void JoinShots(const std::vector<long> &shotOf);
    void AssignOwners();
    void FindOccupants();
    void PropagateBlocked();
    void OrderSteps(std::uint32_t token);
    void Count();

private:
    long Size() const { return static_cast<long>(m_entries.size()); }
    int FolderOf(const std::string &folderPath);
    void LookAtSource(long i, FileIdentity added);
    void LearnCase(const PlannedEntry &e, const FileKey &file);
    std::string Key(const PlannedEntry &e, std::string_view name) const;
    long EntryWithKey(const FileKey &key);
    void ChooseTemp(PlannedEntry &e);
    void PlaceEntry(long s);
    void PlaceFrom(long start);
    void PlaceCycle(std::size_t k);

    RenamePlan &m_plan;
    std::vector<PlannedEntry> &m_entries;
    const FileProbe &m_probe;
    // A name in a folder as the file system knows it: the folder's first index with the same
    // identity, '/', the name. string_views point into these, never resized after ExpandTargets.
    std::vector<std::string> m_sourceKey;
    std::vector<std::string> m_targetKey;
    std::unordered_map<std::string_view, long> m_bySource; // a file's first listing
    std::unordered_map<FileIdentity, long> m_byIdentity;   // a hard-linked file's first name
    std::unordered_map<std::string_view, long> m_byTarget; // a target's owner
    std::unordered_set<std::string> m_temps;               // parking names taken
    std::unordered_map<std::string, int> m_folderIndex;
    std::vector<int> m_canonical;  // per folder: the first folder with its identity
    std::vector<char> m_caseKnown; // per folder: whether foldsCase has been learned
    std::unordered_map<FileKey, long, FileKeyHash> m_byKey;
    bool m_keysProbed = false;
    std::vector<long> m_occupant; // the entry whose path is this one's target, or -1
    std::vector<long> m_waiting;  // the entry whose target is this one's path, or -1
    std::unordered_map<long, std::vector<long>> m_shots; // a shot's main entry -> its companions
    std::mt19937 m_rng;
    std::uint32_t m_nextToken = 0;
    std::vector<char> m_placed;
    std::vector<char> m_onPath;
    std::vector<long> m_path;
};

int Planner::FolderOf(const std::string &folderPath)
{
    const auto [it, fresh] = m_folderIndex.try_emplace(folderPath, 0);
    if (!fresh)
        return it->second;
    it->second = static_cast<int>(m_plan.folders.size());
    PlanFolder folder;
    folder.path = folderPath;
    folder.fd = std::make_shared<Fd>(OpenFolder(folderPath));
    int canonical = it->second;
    if (folder.fd->Valid()) {
        folder.key = StatAt(folder.fd->Get(), "").value_or(FileKey{});
        folder.writable = ::faccessat(folder.fd->Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
        folder.stableIdentity = StableIdentity(folder.fd->Get());
        for (std::size_t f = 0; f < m_plan.folders.size(); ++f) {
            if (m_plan.folders[f].fd->Valid() && m_plan.folders[f].key == folder.key) {
                canonical = m_canonical[f];
                break;
            }
        }
    }
    m_plan.folders.push_back(std::move(folder));
    m_canonical.push_back(canonical);
    m_caseKnown.push_back(0);
    return it->second;
}

std::string Planner::Key(const PlannedEntry &e, std::string_view name) const
{
    const int canonical = m_canonical[static_cast<std::size_t>(e.folder)];
    std::string key = std::to_string(canonical);
    key += '/';
    const std::size_t start = key.size();
    key += name;
    if (m_plan.folders[static_cast<std::size_t>(canonical)].foldsCase) {
        for (std::size_t k = start; k < key.size(); ++k)
            key[k] = AsciiLower(key[k]);
    }
    return key;
}

// Whether the folder of e ignores letter case, asked once per folder: the source's name with
// every ASCII letter in the other case is the same file there. Only a file with one name
// answers (another name of it could be that spelling); until one does, the folder counts as
// telling cases apart. Where inode numbers do not last, FUSE gives each spelling its own: the
// same size, time and content fingerprint say it is the same file.
void Planner::LearnCase(const PlannedEntry &e, const FileKey &file)
{
    const auto canonical =
        static_cast<std::size_t>(m_canonical[static_cast<std::size_t>(e.folder)]);
    if (m_caseKnown[canonical] || file.links != 1 || file.isFolder)
        return;
    const std::string name = FilePart(e.from);
    std::string flipped = name;
    for (char &c : flipped)
        c = AsciiLower(c) != c ? AsciiLower(c) : AsciiUpper(c);
    if (flipped == name)
        return;
    m_caseKnown[canonical] = 1;
    const std::optional<FileKey> other = m_probe(FolderPart(e.from) + flipped);
    const PlanFolder &folder = m_plan.folders[static_cast<std::size_t>(e.folder)];
    bool folds = other.has_value();
    if (folds && folder.stableIdentity)
        folds = other->Identity() == file.Identity();
    else if (folds)
        folds = other->size == file.size && other->mtimeNs == file.mtimeNs
                && ContentFingerprint(folder.fd->Get(), name)
                       == ContentFingerprint(folder.fd->Get(), flipped);
    for (std::size_t f = 0; f < m_plan.folders.size(); ++f) {
        if (static_cast<std::size_t>(m_canonical[f]) == canonical)
            m_plan.folders[f].foldsCase = folds;
    }
}

// The source's folder and identity: a source that is gone, or a folder, cannot be renamed;
// nor can another file than the one added under that name (where inode numbers last: on
// vfat or exFAT a file may get a new one while we run).
void Planner::LookAtSource(long i, FileIdentity added)
{
    PlannedEntry &e = m_entries[i];
    e.folder = FolderOf(FolderPart(e.from));
    const PlanFolder &folder = m_plan.folders[static_cast<std::size_t>(e.folder)];
    const auto file =
        folder.fd->Valid() ? StatAt(folder.fd->Get(), FilePart(e.from)) : std::nullopt;
    if (file) {
        e.file = *file;
        LearnCase(e, *file);
    }
    if (e.problem != PlanProblem::None)
        return;
    if (!file || file->isFolder)
        e.problem = PlanProblem::Missing;
    else if (added.Known() && folder.stableIdentity && file->Identity() != added)
        e.problem = PlanProblem::Replaced;
    else if (!folder.writable)
        e.problem = PlanProblem::NotWritable;
}

// Targets, and which entry a file belongs to (its first listing).
void Planner::ExpandTargets(const std::vector<std::string> &paths,
                            const std::vector<std::string> &names,
                            const std::vector<FileIdentity> &added, bool oneNamePerFile)
{
    m_entries.resize(paths.size());
    m_sourceKey.resize(paths.size());
    m_targetKey.resize(paths.size());
    m_bySource.reserve(paths.size());
    for (long i = 0; i < Size(); ++i) {
        PlannedEntry &e = m_entries[i];
        e.from = paths[i];
        e.name = names[i];
        // A path ending in '/' names no file to rename.
        if (!IsValidName(e.name) || e.from.empty() || e.from.back() == '/') {
            e.problem = PlanProblem::InvalidName;
            continue;
        }
        e.to = FolderPart(e.from) + e.name;
        if (e.to == e.from)
            e.problem = PlanProblem::Unchanged;
        LookAtSource(i, i < static_cast<long>(added.size()) ? added[i] : FileIdentity{});
    }
    // Keys once every folder's letter case is known.
    for (long i = 0; i < Size(); ++i) {
        PlannedEntry &e = m_entries[i];
        if (e.folder < 0)
            continue;
        m_sourceKey[i] = Key(e, FilePart(e.from));
        if (e.problem == PlanProblem::None)
            m_targetKey[i] = Key(e, e.name);
        if (e.problem == PlanProblem::Missing)
            continue; // its name is free as far as the batch knows
        const auto [it, fresh] = m_bySource.emplace(m_sourceKey[i], i);
        if (!fresh) {
            e.problem = PlanProblem::ListedTwice;
            e.firstListing = it->second;
            continue;
        }
        // Another name of a file listed already: renaming both would leave the file with two
        // new names. Only where inode numbers tell files apart, and only for inodes with more
        // than one name, so that nothing else is mistaken for a link.
        if (oneNamePerFile && e.file.links > 1
            && m_plan.folders[static_cast<std::size_t>(e.folder)].stableIdentity) {
            const auto [first, one] = m_byIdentity.emplace(e.file.Identity(), i);
            if (!one && (e.problem == PlanProblem::None || e.problem == PlanProblem::Unchanged)) {
                e.problem = PlanProblem::HardLink;
                e.firstListing = first->second;
            }
        }
    }
}

// One owner per target: an entry that keeps its name, else the first in board order.
void Planner::AssignOwners()
{
    m_byTarget.reserve(m_entries.size());
    for (long i = 0; i < Size(); ++i) {
        if (m_entries[i].problem == PlanProblem::Unchanged)
            m_byTarget.emplace(m_sourceKey[i], i);
    }
    for (long i = 0; i < Size(); ++i) {
        PlannedEntry &e = m_entries[i];
        if (e.problem == PlanProblem::None && !m_byTarget.emplace(m_targetKey[i], i).second)
            e.problem = PlanProblem::DuplicateTarget;
    }
}

// The entry whose file has key, or -1. Another spelling of a path is recognised by its key;
// an inode with one link has only one name, so it is that file.
long Planner::EntryWithKey(const FileKey &key)
{
    if (!m_keysProbed) {
        m_keysProbed = true;
        m_byKey.reserve(m_entries.size());
        for (long j = 0; j < Size(); ++j) {
            const PlannedEntry &e = m_entries[j];
            if (e.folder >= 0 && e.problem != PlanProblem::ListedTwice
                && e.problem != PlanProblem::HardLink && e.problem != PlanProblem::Missing
                && e.file.links == 1)
                m_byKey.emplace(e.file, j);
        }
    }
    const auto it = m_byKey.find(key);
    return it == m_byKey.end() || key.links != 1 ? -1 : it->second;
}

// Which entry, if any, currently occupies each target.
void Planner::FindOccupants()
{
    m_occupant.assign(m_entries.size(), -1);
    m_waiting.assign(m_entries.size(), -1);
    for (long i = 0; i < Size(); ++i) {
        PlannedEntry &e = m_entries[i];
        if (e.problem != PlanProblem::None)
            continue;
        long j = -1;
        if (const auto it = m_bySource.find(m_targetKey[i]); it != m_bySource.end()) {
            j = it->second;
        } else if (const auto key = m_probe(e.to)) {
            j = EntryWithKey(*key);
            if (j < 0) {
                e.problem = PlanProblem::TargetExists;
                continue;
            }
        }
        if (j >= 0) {
            if (m_waiting[j] >= 0) { // two spellings of one name: a case-insensitive folder
                e.problem = PlanProblem::DuplicateTarget;
                continue;
            }
            m_waiting[j] = i;
        }
        m_occupant[i] = j;
    }
}

// Companions know their shot's main entry.
void Planner::JoinShots(const std::vector<long> &shotOf)
{
    for (long i = 0; i < Size() && i < static_cast<long>(shotOf.size()); ++i) {
        if (shotOf[i] >= 0 && shotOf[i] < Size()) {
            m_entries[i].shot = shotOf[i];
            m_shots[shotOf[i]].push_back(i);
        }
    }
}

namespace {

// A problem that keeps a file from its target. A file that keeps its name is done; a later
// listing of a file is moved by its first.
bool Blocks(PlanProblem problem)
{
    return problem != PlanProblem::None && problem != PlanProblem::Unchanged
           && problem != PlanProblem::ListedTwice && problem != PlanProblem::HardLink;
}

} // namespace

// An entry that waits for a file that stays where it is can never move; nor can the entry
// waiting for it, and so on. A shot one of whose files cannot move stays whole, and what waits
// for its names stays too.
void Planner::PropagateBlocked()
{
    std::vector<std::pair<long, PlanProblem>> blocked;
    const auto blockShot = [&](long i) {
        const long main = m_entries[i].shot >= 0 ? m_entries[i].shot : i;
        const auto it = m_shots.find(main);
        if (it == m_shots.end())
            return;
        blocked.emplace_back(main, PlanProblem::ShotBlocked);
        for (const long c : it->second)
            blocked.emplace_back(c, PlanProblem::ShotBlocked);
    };
    for (long i = 0; i < Size(); ++i) {
        const long j = m_occupant[i];
        const PlanProblem problem = m_entries[i].problem;
        if (problem == PlanProblem::None && j >= 0 && j != i
            && m_entries[j].problem != PlanProblem::None)
            blocked.emplace_back(i, PlanProblem::TargetExists);
        else if (Blocks(problem))
            blockShot(i);
    }
    while (!blocked.empty()) {
        const auto [i, problem] = blocked.back();
        blocked.pop_back();
        if (m_entries[i].problem != PlanProblem::None)
            continue;
        m_entries[i].problem = problem;
        if (m_waiting[i] >= 0)
            blocked.emplace_back(m_waiting[i], PlanProblem::TargetExists);
        blockShot(i);
    }
}

// A parking name free on disk, in the batch, and among the other parking names.
void Planner::ChooseTemp(PlannedEntry &e)
{
    const std::string folder = FolderPart(e.from);
    const std::string own = FilePart(e.from);
    for (int attempt = 0; attempt < 64;
         ++attempt, m_nextToken = static_cast<std::uint32_t>(m_rng())) {
        const std::string name = TemporaryName(own, m_nextToken);
        std::string key = Key(e, name);
        if (!m_bySource.count(key) && !m_byTarget.count(key) && !m_temps.count(key)
            && !m_probe(folder + name)) {
            m_temps.insert(std::move(key));
            e.temp = folder + name;
            return;
        }
    }
    // Never free: parking fails at run time and the cycle is reported as failed.
    e.temp = folder + TemporaryName(own, m_nextToken);
}

// m_path[k..] is a cycle: m_path[a] waits for m_path[a + 1], the last for m_path[k]. It parks
// its shortest name.
void Planner::PlaceCycle(std::size_t k)
{
    const std::size_t m = m_path.size() - k;
    std::size_t park = k;
    for (std::size_t a = k; a < m_path.size(); ++a) {
        if (FilePart(m_entries[m_path[a]].from).size()
            < FilePart(m_entries[m_path[park]].from).size())
            park = a;
    }
    ChooseTemp(m_entries[m_path[park]]);
    auto &order = m_plan.order;
    const std::size_t begin = order.size();
    order.push_back(m_path[park]);
    // After parking, the entry waiting for the parked file's name moves, and so on back.
    for (std::size_t step = 1; step < m; ++step)
        order.push_back(m_path[k + (park - k + m - step) % m]);
    m_plan.steps.push_back({StepKind::Cycle, begin, order.size()});
}

// The chain that starts at entry start, followed to its free end or into a cycle.
void Planner::PlaceFrom(long start)
{
    auto &order = m_plan.order;
    m_path.clear();
    long cur = start;
    while (cur >= 0 && !m_placed[cur] && !m_onPath[cur]) {
        m_onPath[cur] = 1;
        m_path.push_back(cur);
        cur = m_occupant[cur];
    }
    std::size_t chainEnd = m_path.size();
    if (cur >= 0 && m_onPath[cur]) {
        chainEnd = 0;
        while (m_path[chainEnd] != cur)
            ++chainEnd;
        PlaceCycle(chainEnd);
    }
    for (std::size_t a = chainEnd; a-- > 0;) {
        m_plan.steps.push_back({StepKind::Move, order.size(), order.size() + 1});
        order.push_back(m_path[a]);
    }
    for (const long i : m_path) {
        m_onPath[i] = 0;
        m_placed[i] = 1;
    }
}

// Entry s's step, unless it has one already.
void Planner::PlaceEntry(long s)
{
    if (m_placed[s])
        return;
    const PlanProblem problem = m_entries[s].problem;
    if (problem == PlanProblem::None) {
        PlaceFrom(s);
        return;
    }
    m_placed[s] = 1;
    StepKind kind = StepKind::Fail;
    if (problem == PlanProblem::Unchanged)
        kind = StepKind::Keep;
    else if (problem == PlanProblem::ListedTwice || problem == PlanProblem::HardLink)
        kind = StepKind::Follow;
    m_plan.steps.push_back({kind, m_plan.order.size(), m_plan.order.size() + 1});
    m_plan.order.push_back(s);
}

// Each chain from its free end; each cycle through a temporary name. A shot's companions come
// right after its main file, so that a shot that fails half-way can mostly go back.
void Planner::OrderSteps(std::uint32_t token)
{
    m_rng.seed(token != 0 ? token : std::random_device()());
    m_nextToken = token != 0 ? token : static_cast<std::uint32_t>(m_rng());
    m_plan.order.reserve(m_entries.size());
    m_plan.steps.reserve(m_entries.size());
    m_placed.assign(m_entries.size(), 0);
    m_onPath.assign(m_entries.size(), 0);
    for (long s = 0; s < Size(); ++s) {
        PlaceEntry(s);
        if (const auto it = m_shots.find(s); it != m_shots.end()) {
            for (const long c : it->second)
                PlaceEntry(c);
        }
    }
}

void Planner::Count()
{
    PlanCounts &c = m_plan.counts;
    std::unordered_set<long> linked;
    for (const PlannedEntry &e : m_entries) {
        switch (e.problem) {
        case PlanProblem::None:
            ++c.moves;
            break;
        case PlanProblem::Unchanged:
            ++c.unchanged;
            break;
        case PlanProblem::InvalidName:
            ++c.invalid;
            break;
        case PlanProblem::DuplicateTarget:
            ++c.duplicates;
            break;
        case PlanProblem::TargetExists:
            ++c.exists;
            break;
        case PlanProblem::ListedTwice:
            ++c.listedTwice;
            break;
        case PlanProblem::HardLink:
            ++c.hardLinks;
            linked.insert(e.firstListing);
            break;
        case PlanProblem::Missing:
            ++c.missing;
            break;
        case PlanProblem::NotWritable:
            ++c.notWritable;
            break;
        case PlanProblem::Replaced:
            ++c.replaced;
            break;
        case PlanProblem::ShotBlocked:
            ++c.shotBlocked;
            break;
        }
    }
    c.hardLinkFiles = static_cast<long>(linked.size());
}

} // namespace

namespace {

std::vector<std::string> ExpandAll(const std::vector<std::string> &paths, std::string_view pattern)
{
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        names.push_back(ExpandPattern(pattern, i, paths[i]));
    return names;
}

RenamePlan PlanAll(const std::vector<std::string> &paths, const std::vector<std::string> &names,
                   const std::vector<FileIdentity> &added, const FileProbe &givenProbe,
                   std::uint32_t token, bool oneNamePerFile = true,
                   const std::vector<long> &shotOf = {})
{
    FolderProbe folderProbe;
    FileProbe ownProbe;
    if (!givenProbe)
        ownProbe = std::ref(folderProbe);
    RenamePlan plan;
    Planner planner(plan, givenProbe ? givenProbe : ownProbe);
    planner.ExpandTargets(paths, names, added, oneNamePerFile);
    planner.JoinShots(shotOf);
    planner.AssignOwners();
    planner.FindOccupants();
    planner.PropagateBlocked();
    planner.OrderSteps(token);
    planner.Count();
    return plan;
}

} // namespace

RenamePlan PlanRename(const std::vector<std::string> &paths, std::string_view pattern,
                      const FileProbe &probe, std::uint32_t token)
{
    return PlanAll(paths, ExpandAll(paths, pattern), {}, probe, token);
}

RenamePlan PlanRename(const std::vector<std::string> &paths, const std::vector<FileIdentity> &added,
                      std::string_view pattern, const FileProbe &probe)
{
    return PlanAll(paths, ExpandAll(paths, pattern), added, probe, 0);
}

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view head)
{
    if (text.size() < head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(head[i]))
            return false;
    }
    return true;
}

std::string_view WithoutExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

bool PatternKeepsExtensions(std::string_view pattern)
{
    constexpr std::string_view kEnd = "%end%";
    for (std::size_t i = 0; i + kEnd.size() <= pattern.size(); ++i) {
        if (StartsWithNoCase(pattern.substr(i), kEnd))
            return true;
    }
    return false;
}

std::string SidecarName(std::string_view sidecar, std::string_view mainName,
                        std::string_view mainNewName, std::string_view picture,
                        std::string_view pictureNewName)
{
    // <full name>.<ext> of either picture first; else <stem>.<ext>.
    for (const auto &[name, newName] :
         {std::pair{mainName, mainNewName}, std::pair{picture, pictureNewName}}) {
        if (!name.empty() && sidecar.size() > name.size() && sidecar[name.size()] == '.'
            && StartsWithNoCase(sidecar, name))
            return std::string(newName) + std::string(sidecar.substr(name.size()));
    }
    const std::size_t stem = WithoutExtension(mainName).size();
    return std::string(WithoutExtension(mainNewName)) + std::string(sidecar.substr(stem));
}

RenamePlan PlanShots(const std::vector<std::string> &paths, const std::vector<FileIdentity> &added,
                     const std::vector<const Companions *> &companions, std::string_view pattern,
                     const FileProbe &probe, std::uint32_t token)
{
    std::vector<std::string> allPaths = paths;
    std::vector<std::string> names = ExpandAll(paths, pattern);
    std::vector<FileIdentity> allAdded = added;
    allAdded.resize(paths.size());
    std::vector<long> shotOf(paths.size(), -1);
    for (std::size_t i = 0; i < paths.size() && i < companions.size(); ++i) {
        if (!companions[i] || companions[i]->empty())
            continue;
        const std::string folder = FolderPart(paths[i]);
        const std::string mainName = FilePart(paths[i]);
        const std::string mainNewName = names[i];
        std::string picture, pictureNewName; // the shot's other picture, once seen
        for (const Companion &c : *companions[i]) {
            // A sidecar its editor removed since loading is no longer part of the shot.
            struct stat st;
            if (c.sidecar && ::lstat((folder + c.name).c_str(), &st) != 0)
                continue;
            allPaths.push_back(folder + c.name);
            if (c.sidecar) {
                names.push_back(
                    SidecarName(c.name, mainName, mainNewName, picture, pictureNewName));
                allAdded.push_back(FileIdentity{});
            } else {
                names.push_back(ExpandPattern(pattern, i, c.name));
                allAdded.push_back(c.file);
                if (picture.empty()) {
                    picture = c.name;
                    pictureNewName = names.back();
                }
            }
            shotOf.push_back(static_cast<long>(i));
        }
    }
    RenamePlan plan = PlanAll(allPaths, names, allAdded, probe, token, true, shotOf);
    plan.companions = static_cast<long>(shotOf.size() - paths.size());
    return plan;
}

RenamePlan PlanNames(const std::vector<std::string> &paths, const std::vector<std::string> &names,
                     const FileProbe &probe, std::uint32_t token, const std::vector<long> &shotOf)
{
    // A batch of an earlier release may hold several names of one file: each is its own entry.
    RenamePlan plan = PlanAll(paths, names, {}, probe, token, false, shotOf);
    for (const PlannedEntry &e : plan.entries)
        plan.companions += e.shot >= 0 ? 1 : 0;
    return plan;
}

} // namespace tavrelo
