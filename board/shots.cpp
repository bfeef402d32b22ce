#include "shots.h"

#include "base/text.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tavrelo {

namespace {

enum class Kind : unsigned char { Other, Picture, Rendered, Raw, Sidecar };

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = AsciiLower(c);
    return out;
}

// The lower-case name split at its last dot; a name starting with its only dot has no
// extension.
struct NameParts
{
    std::string lower;
    std::size_t dot = std::string::npos;
    std::string_view Stem() const
    {
        return dot == std::string::npos ? std::string_view(lower)
                                        : std::string_view(lower).substr(0, dot);
    }
    std::string_view Ext() const
    {
        return dot == std::string::npos ? std::string_view()
                                        : std::string_view(lower).substr(dot + 1);
    }
};

constexpr long kNobody = -1;
constexpr long kSeveral = -2;

void Claim(std::unordered_map<std::string_view, long> &map, std::string_view key, long shot)
{
    const auto [it, fresh] = map.try_emplace(key, shot);
    if (!fresh && it->second != shot)
        it->second = kSeveral;
}

} // namespace

bool IsSidecarExtension(std::string_view ext)
{
    return std::find(kSidecarExtensions.begin(), kSidecarExtensions.end(), ext)
           != kSidecarExtensions.end();
}

ShotGrouping GroupShots(const std::vector<std::string> &names, const ShotFormats &formats)
{
    std::unordered_map<std::string_view, Kind> kinds;
    for (const std::string &e : formats.pictures)
        kinds[e] = Kind::Picture;
    for (const std::string &e : formats.rendered)
        kinds[e] = Kind::Rendered;
    for (const std::string &e : formats.raw)
        kinds[e] = Kind::Raw;
    for (const std::string_view e : kSidecarExtensions)
        kinds[e] = Kind::Sidecar;

    const std::size_t n = names.size();
    std::vector<NameParts> parts(n);
    std::vector<Kind> kind(n, Kind::Other);
    // Per picture stem: how many of each kind, and the last of each.
    struct StemGroup
    {
        int raw = 0, rendered = 0, other = 0;
        std::size_t rawIndex = 0, renderedIndex = 0;
    };
    std::unordered_map<std::string_view, StemGroup> stems;
    stems.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        NameParts &p = parts[i];
        p.lower = Lower(names[i]);
        const std::size_t dot = p.lower.rfind('.');
        if (dot != std::string::npos && dot > 0)
            p.dot = dot;
        if (p.dot == std::string::npos)
            continue;
        const auto it = kinds.find(p.Ext());
        kind[i] = it == kinds.end() ? Kind::Other : it->second;
        if (kind[i] == Kind::Other || kind[i] == Kind::Sidecar)
            continue;
        StemGroup &g = stems[p.Stem()];
        if (kind[i] == Kind::Raw) {
            ++g.raw;
            g.rawIndex = i;
        } else if (kind[i] == Kind::Rendered) {
            ++g.rendered;
            g.renderedIndex = i;
        } else {
            ++g.other;
        }
    }

    // Each file's shot: the index of its main file; n for none yet.
    std::vector<std::size_t> shotOf(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (kind[i] == Kind::Other || kind[i] == Kind::Sidecar)
            continue;
        shotOf[i] = i;
        const StemGroup &g = stems[parts[i].Stem()];
        if (g.raw == 1 && g.rendered == 1 && g.other == 0)
            shotOf[i] = g.renderedIndex;
    }

    // Which shot each sidecar name would belong to.
    std::unordered_map<std::string_view, long> byFullName;
    std::unordered_map<std::string_view, long> byStem;
    byFullName.reserve(n);
    byStem.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (shotOf[i] == n)
            continue;
        Claim(byFullName, parts[i].lower, static_cast<long>(shotOf[i]));
        Claim(byStem, parts[i].Stem(), static_cast<long>(shotOf[i]));
    }

    ShotGrouping result;
    std::vector<std::size_t> sidecarOf(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (kind[i] != Kind::Sidecar)
            continue;
        long owner = kNobody;
        const std::string_view stem = parts[i].Stem();
        for (const auto *map : {&byFullName, &byStem}) {
            const auto it = map->find(stem);
            if (it == map->end())
                continue;
            owner = owner == kNobody || owner == it->second ? it->second : kSeveral;
        }
        if (owner == kSeveral)
            result.sharedSidecars.push_back(i);
        else if (owner != kNobody)
            sidecarOf[i] = static_cast<std::size_t>(owner);
    }

    std::vector<char> shared(n, 0);
    for (const std::size_t i : result.sharedSidecars)
        shared[i] = 1;
    std::unordered_map<std::size_t, std::size_t> shotIndex; // main file -> index in shots
    for (std::size_t i = 0; i < n; ++i) {
        const bool main = shotOf[i] == i;
        const bool alone =
            kind[i] == Kind::Other || (kind[i] == Kind::Sidecar && sidecarOf[i] == n && !shared[i]);
        if (!main && !alone)
            continue;
        if (main)
            shotIndex.emplace(i, result.shots.size());
        result.shots.push_back(Shot{i, {}, 0});
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (shotOf[i] != n && shotOf[i] != i)
            result.shots[shotIndex.at(shotOf[i])].companions.push_back(i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (sidecarOf[i] == n)
            continue;
        Shot &shot = result.shots[shotIndex.at(sidecarOf[i])];
        shot.companions.push_back(i);
        ++shot.sidecars;
    }
    return result;
}

NamedGrouping GroupNamed(const std::vector<FolderFile> &named,
                         const std::vector<EntryFiles> &entries, const ShotFormats &formats)
{
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Ordered by key, so that the result does not depend on hashing.
    std::map<std::size_t, std::vector<std::size_t>> entriesIn, namedIn;
    for (std::size_t e = 0; e < entries.size(); ++e)
        entriesIn[entries[e].folder].push_back(e);
    for (std::size_t j = 0; j < named.size(); ++j)
        namedIn[named[j].folder].push_back(j);

    NamedGrouping result;
    std::vector<char> joined(named.size(), 0);
    for (const auto &[folder, files] : namedIn) {
        const auto here = entriesIn.find(folder);
        if (here == entriesIn.end())
            continue;
        // The folder as the board and the named files show it together.
        std::vector<std::string> names;
        std::vector<ShotFile> origin;
        std::vector<std::size_t> entryOf;
        std::unordered_set<std::string_view> held;
        for (const std::size_t e : here->second) {
            for (std::size_t k = 0; k < entries[e].names.size(); ++k) {
                names.push_back(entries[e].names[k]);
                origin.push_back({false, k});
                entryOf.push_back(e);
                held.insert(entries[e].names[k]);
            }
        }
        for (const std::size_t j : files) {
            if (held.count(named[j].name))
                continue;
            names.push_back(named[j].name);
            origin.push_back({true, j});
            entryOf.push_back(kNone);
        }
        for (const Shot &shot : GroupShots(names, formats).shots) {
            std::size_t entry = kNone, entryFiles = 0;
            bool several = false, anyNamed = false;
            const auto visit = [&](std::size_t i) {
                if (origin[i].named) {
                    anyNamed = true;
                    return;
                }
                ++entryFiles;
                several = several || (entry != kNone && entry != entryOf[i]);
                entry = entryOf[i];
            };
            visit(shot.main);
            for (const std::size_t c : shot.companions)
                visit(c);
            if (!anyNamed || several || entry == kNone || entryFiles != entries[entry].names.size())
                continue;
            JoinedEntry join{entry, origin[shot.main], {}, shot.sidecars};
            for (const std::size_t c : shot.companions)
                join.companions.push_back(origin[c]);
            for (const ShotFile &f : join.companions) {
                if (f.named)
                    joined[f.index] = 1;
            }
            if (join.main.named)
                joined[join.main.index] = 1;
            result.joined.push_back(std::move(join));
        }
    }
    std::sort(result.joined.begin(), result.joined.end(),
              [](const JoinedEntry &a, const JoinedEntry &b) { return a.entry < b.entry; });

    // The rest among themselves, folder by folder.
    for (const auto &[folder, files] : namedIn) {
        std::vector<std::size_t> loose;
        std::vector<std::string> names;
        for (const std::size_t j : files) {
            if (joined[j])
                continue;
            loose.push_back(j);
            names.push_back(named[j].name);
        }
        ShotGrouping g = GroupShots(names, formats);
        // Named, a sidecar that several could claim is still a file of its own.
        for (const std::size_t i : g.sharedSidecars)
            g.shots.push_back(Shot{i, {}, 0});
        for (Shot &shot : g.shots) {
            shot.main = loose[shot.main];
            for (std::size_t &c : shot.companions)
                c = loose[c];
            result.shots.push_back(std::move(shot));
        }
    }
    std::sort(result.shots.begin(), result.shots.end(),
              [](const Shot &a, const Shot &b) { return a.main < b.main; });
    return result;
}

std::vector<std::size_t> SharedSidecarsOf(const std::vector<std::string> &names,
                                          const std::vector<std::string> &renamed,
                                          const ShotFormats &formats)
{
    std::vector<std::size_t> shared = GroupShots(names, formats).sharedSidecars;
    if (shared.empty())
        return shared;
    // A sidecar's stem is a claiming file's whole name or its stem.
    std::unordered_set<std::string> claims;
    std::unordered_set<std::string_view> renamedNames(renamed.begin(), renamed.end());
    for (const std::string &name : renamed) {
        NameParts p;
        p.lower = Lower(name);
        const std::size_t dot = p.lower.rfind('.');
        if (dot != std::string::npos && dot > 0)
            p.dot = dot;
        claims.emplace(p.Stem());
        claims.insert(std::move(p.lower));
    }
    std::erase_if(shared, [&](std::size_t i) {
        const std::string lower = Lower(names[i]);
        const std::size_t dot = lower.rfind('.');
        return renamedNames.count(names[i]) || !claims.count(lower.substr(0, dot));
    });
    return shared;
}

} // namespace tavrelo
