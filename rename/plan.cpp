#include "plan.h"

#include "board/paths.h"
#include "pattern.h"

#include <random>
#include <unordered_map>
#include <unordered_set>

namespace tavrelo {

namespace {

constexpr std::size_t kTokenDigits = 8;

struct FileKeyHash
{
    std::size_t operator()(const FileKey &k) const
    {
        return std::hash<std::uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
    }
};

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::size_t NameLength(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path.size() : path.size() - slash - 1;
}

} // namespace

std::string TemporaryName(std::string_view fileName, std::uint32_t token)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name(kTemporaryPrefix);
    for (int shift = 28; shift >= 0; shift -= 4)
        name += kHex[(token >> shift) & 0xF];
    name += '-';
    const std::size_t room = kMaxNameBytes - name.size();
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
        if (!IsHexDigit(name[i]))
            return std::nullopt;
    }
    return std::string(name.substr(head));
}

RenamePlan PlanRename(const std::vector<std::string> &paths, std::string_view pattern,
                      const FileProbe &givenProbe, std::uint32_t token)
{
    FolderProbe folderProbe;
    FileProbe ownProbe;
    if (!givenProbe)
        ownProbe = std::ref(folderProbe);
    const FileProbe &probe = givenProbe ? givenProbe : ownProbe;

    RenamePlan plan;
    const long n = static_cast<long>(paths.size());
    auto &entries = plan.entries;
    entries.resize(paths.size()); // string_views below point into these; never resized again

    // Targets, and which entry a path belongs to (its first listing).
    std::unordered_map<std::string_view, long> bySource;
    bySource.reserve(paths.size());
    for (long i = 0; i < n; ++i) {
        PlannedEntry &e = entries[i];
        e.from = paths[i];
        e.name = ExpandPattern(pattern, static_cast<std::uint64_t>(i), e.from);
        // A path ending in '/' names no file to rename.
        if (IsValidName(e.name) && !e.from.empty() && e.from.back() != '/') {
            const auto slash = e.from.rfind('/');
            const std::size_t folder = slash == std::string::npos ? 0 : slash + 1;
            e.to.reserve(folder + e.name.size());
            e.to.append(e.from, 0, folder).append(e.name);
            if (e.to == e.from)
                e.problem = PlanProblem::Unchanged;
        } else {
            e.problem = PlanProblem::InvalidName;
        }
        const auto [it, fresh] = bySource.emplace(e.from, i);
        if (!fresh) {
            e.problem = PlanProblem::ListedTwice;
            e.firstListing = it->second;
        }
    }

    // One owner per target: an entry that keeps its name, else the first in board order.
    std::unordered_map<std::string_view, long> byTarget;
    byTarget.reserve(paths.size());
    for (long i = 0; i < n; ++i) {
        if (entries[i].problem == PlanProblem::Unchanged)
            byTarget.emplace(entries[i].to, i);
    }
    for (long i = 0; i < n; ++i) {
        PlannedEntry &e = entries[i];
        if (e.problem == PlanProblem::None && !byTarget.emplace(e.to, i).second)
            e.problem = PlanProblem::DuplicateTarget;
    }

    // Which entry, if any, currently occupies each target. Another spelling of a path is
    // recognised by its key; an inode with one link has only one name, so it is that file.
    std::unordered_map<FileKey, long, FileKeyHash> byKey;
    bool keysProbed = false;
    const auto entryWithKey = [&](const FileKey &key) -> long {
        if (!keysProbed) {
            keysProbed = true;
            byKey.reserve(paths.size());
            for (long j = 0; j < n; ++j) {
                if (entries[j].problem == PlanProblem::ListedTwice)
                    continue;
                if (const auto k = probe(entries[j].from); k && k->links == 1)
                    byKey.emplace(*k, j);
            }
        }
        const auto it = byKey.find(key);
        return it == byKey.end() || key.links != 1 ? -1 : it->second;
    };

    std::vector<long> occupant(paths.size(), -1);
    std::vector<long> waiting(paths.size(), -1); // the entry whose target is this one's path
    for (long i = 0; i < n; ++i) {
        PlannedEntry &e = entries[i];
        if (e.problem != PlanProblem::None)
            continue;
        long j = -1;
        if (const auto it = bySource.find(e.to); it != bySource.end()) {
            j = it->second;
        } else if (const auto key = probe(e.to)) {
            j = entryWithKey(*key);
            if (j < 0) {
                e.problem = PlanProblem::TargetExists;
                continue;
            }
        }
        if (j >= 0) {
            if (waiting[j] >= 0) { // two spellings of one name: a case-insensitive folder
                e.problem = PlanProblem::DuplicateTarget;
                continue;
            }
            waiting[j] = i;
        }
        occupant[i] = j;
    }

    // An entry that waits for a file that stays where it is can never move; nor can the entry
    // waiting for it, and so on.
    std::vector<long> blocked;
    for (long i = 0; i < n; ++i) {
        const long j = occupant[i];
        if (entries[i].problem == PlanProblem::None && j >= 0 && j != i
            && entries[j].problem != PlanProblem::None)
            blocked.push_back(i);
    }
    while (!blocked.empty()) {
        const long i = blocked.back();
        blocked.pop_back();
        if (entries[i].problem != PlanProblem::None)
            continue;
        entries[i].problem = PlanProblem::TargetExists;
        if (waiting[i] >= 0)
            blocked.push_back(waiting[i]);
    }

    // Order: each chain from its free end; each cycle parks its shortest name.
    std::mt19937 rng(token != 0 ? token : std::random_device()());
    std::uint32_t nextToken = token != 0 ? token : static_cast<std::uint32_t>(rng());
    const auto chooseTemp = [&](PlannedEntry &e) {
        const std::string folder = FolderPart(e.from);
        const std::string own = FilePart(e.from);
        for (int attempt = 0; attempt < 64;
             ++attempt, nextToken = static_cast<std::uint32_t>(rng())) {
            std::string temp = folder + TemporaryName(own, nextToken);
            if (!bySource.count(temp) && !byTarget.count(temp) && !probe(temp)) {
                e.temp = std::move(temp);
                return;
            }
        }
        // Never free: parking fails at run time and the cycle is reported as failed.
        e.temp = folder + TemporaryName(own, nextToken);
    };

    auto &order = plan.order;
    order.reserve(paths.size());
    plan.steps.reserve(paths.size());
    std::vector<char> placed(paths.size(), 0);
    std::vector<char> onPath(paths.size(), 0);
    std::vector<long> path;
    for (long s = 0; s < n; ++s) {
        if (placed[s])
            continue;
        const PlanProblem problem = entries[s].problem;
        if (problem != PlanProblem::None) {
            placed[s] = 1;
            plan.steps.push_back(
                {problem == PlanProblem::Unchanged ? StepKind::Keep : StepKind::Fail, order.size(),
                 order.size() + 1});
            order.push_back(s);
            continue;
        }
        path.clear();
        long cur = s;
        while (cur >= 0 && !placed[cur] && !onPath[cur]) {
            onPath[cur] = 1;
            path.push_back(cur);
            cur = occupant[cur];
        }
        std::size_t chainEnd = path.size();
        if (cur >= 0 && onPath[cur]) {
            // path[k..] is a cycle: path[a] waits for path[a + 1], the last for path[k].
            std::size_t k = 0;
            while (path[k] != cur)
                ++k;
            const std::size_t m = path.size() - k;
            std::size_t park = k;
            for (std::size_t a = k; a < path.size(); ++a) {
                if (NameLength(entries[path[a]].from) < NameLength(entries[path[park]].from))
                    park = a;
            }
            chooseTemp(entries[path[park]]);
            const std::size_t begin = order.size();
            order.push_back(path[park]);
            // After parking, the entry waiting for the parked file's name moves, and so on back.
            for (std::size_t step = 1; step < m; ++step)
                order.push_back(path[k + (park - k + m - step) % m]);
            plan.steps.push_back({StepKind::Cycle, begin, order.size()});
            chainEnd = k;
        }
        for (std::size_t a = chainEnd; a-- > 0;) {
            plan.steps.push_back({StepKind::Move, order.size(), order.size() + 1});
            order.push_back(path[a]);
        }
        for (const long i : path) {
            onPath[i] = 0;
            placed[i] = 1;
        }
    }

    for (const PlannedEntry &e : entries) {
        switch (e.problem) {
        case PlanProblem::None:
            ++plan.counts.moves;
            break;
        case PlanProblem::Unchanged:
            ++plan.counts.unchanged;
            break;
        case PlanProblem::InvalidName:
            ++plan.counts.invalid;
            break;
        case PlanProblem::DuplicateTarget:
            ++plan.counts.duplicates;
            break;
        case PlanProblem::TargetExists:
            ++plan.counts.exists;
            break;
        case PlanProblem::ListedTwice:
            ++plan.counts.listedTwice;
            break;
        }
    }
    return plan;
}

} // namespace tavrelo
