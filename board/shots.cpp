#include "shots.h"

#include "base/text.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tavrelo {

namespace {

enum class Kind : unsigned char { Other, Picture, Rendered, Raw, Sidecar };

bool IsPictureKind(Kind k)
{
    return k == Kind::Picture || k == Kind::Rendered || k == Kind::Raw;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = AsciiLower(c);
    return out;
}

inline unsigned char LowerByte(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// Up to eight bytes from p as one word (zero-padded), ASCII letters in lower case: names
// are hashed and compared a word at a time, without copying them.
inline std::uint64_t LowerWord(const char *p, std::size_t n)
{
    const auto byte = [p](std::size_t i) {
        return std::uint64_t(static_cast<unsigned char>(p[i]));
    };
    std::uint64_t w = 0;
    if (n >= 8) {
        std::memcpy(&w, p, 8);
    } else if (n >= 4) {
        // Two loads that overlap: the bytes they share land where they are anyway.
        std::uint32_t head = 0, tail = 0;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        w = head | (std::uint64_t(tail) << (8 * (n - 4)));
    } else if (n > 0) {
        w = byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
    }
    // Per byte, without carries between bytes: the high bit marks 'A'..'Z'.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t low7 = w & (0x7f * kOnes);
    const std::uint64_t fromA = low7 + (0x80 - 'A') * kOnes;
    const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * kOnes;
    const std::uint64_t upper = fromA & ~pastZ & ~w & (0x80 * kOnes);
    return w | (upper >> 2);
}

inline std::uint64_t Mix(std::uint64_t h)
{
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    return h ^ (h >> 31);
}

std::uint64_t LowerHash(std::string_view s)
{
    std::uint64_t h = s.size();
    for (std::size_t i = 0; i < s.size(); i += 8)
        h = Mix(h ^ LowerWord(s.data() + i, s.size() - i));
    return Mix(h);
}

bool LowerEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerByte(static_cast<unsigned char>(a[i]))
            != LowerByte(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Where a name's extension starts: after its last dot; a name starting with its only dot has
// none (npos).
std::size_t DotOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// Extensions up to 8 bytes packed into one lower-case word: one probe per name.
class ExtensionKinds
{
public:
    explicit ExtensionKinds(const ShotFormats &formats)
    {
        for (const std::string &e : formats.pictures)
            Set(e, Kind::Picture);
        for (const std::string &e : formats.rendered)
            Set(e, Kind::Rendered);
        for (const std::string &e : formats.raw)
            Set(e, Kind::Raw);
        for (const std::string_view e : kSidecarExtensions)
            Set(e, Kind::Sidecar);
    }
    Kind Of(std::string_view ext) const
    {
        if (ext.empty())
            return Kind::Other;
        if (ext.size() > 8) {
            const auto it = m_long.find(Lower(ext));
            return it == m_long.end() ? Kind::Other : it->second;
        }
        const std::uint64_t word = Pack(ext);
        for (std::size_t slot = Slot(word);; slot = (slot + 1) % kSlots) {
            if (m_words[slot] == word)
                return m_kinds[slot];
            if (m_words[slot] == 0)
                return Kind::Other;
        }
    }

private:
    static constexpr std::size_t kSlots = 256;
    static std::uint64_t Pack(std::string_view ext) { return LowerWord(ext.data(), ext.size()); }
    static std::size_t Slot(std::uint64_t word)
    {
        return static_cast<std::size_t>((word * 0x9e3779b97f4a7c15ULL) >> 56) % kSlots;
    }
    void Set(std::string_view ext, Kind kind)
    {
        if (ext.empty())
            return;
        if (ext.size() > 8) {
            m_long[Lower(ext)] = kind;
            return;
        }
        const std::uint64_t word = Pack(ext);
        std::size_t slot = Slot(word);
        while (m_words[slot] != 0 && m_words[slot] != word)
            slot = (slot + 1) % kSlots;
        if (m_words[slot] == 0 && ++m_used >= kSlots)
            return; // a table this full is no format table
        m_words[slot] = word;
        m_kinds[slot] = kind;
    }
    std::array<std::uint64_t, kSlots> m_words{};
    std::array<Kind, kSlots> m_kinds{};
    std::size_t m_used = 1; // one slot stays empty, so that every probe ends
    std::unordered_map<std::string, Kind> m_long;
};

constexpr std::uint32_t kNoFile = static_cast<std::uint32_t>(-1);
constexpr std::uint32_t kSeveral = static_cast<std::uint32_t>(-2);

// Stems of one folder's files, compared without letter case, each with the pictures that
// have it. Slots hold the upper half of the key's hash beside the group's number, so that a
// probe for a stem that is no key rarely touches a group or a name.
class StemGroups
{
public:
    struct Group
    {
        std::uint32_t keyName = 0; // the name whose first keyLength bytes are the key
        std::uint32_t keyLength = 0;
        std::array<std::uint64_t, 2> head{}; // its first 16 bytes as LowerWords: most keys whole
        std::uint32_t first = kNone; // one of its pictures; when chained, the others follow (Next)
        std::uint32_t rawIndex = 0, renderedIndex = 0;
        std::uint32_t raw = 0, rendered = 0, other = 0;
        bool Pair() const { return raw == 1 && rendered == 1 && other == 0; }
        std::uint32_t Members() const { return raw + rendered + other; }
    };
    static constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

    // chained: each group keeps all its pictures (Next), not only one.
    StemGroups(const std::vector<std::string> &names, std::size_t keys, bool chained)
        : m_names(names)
    {
        if (chained)
            m_next.assign(names.size(), kNone);
        std::size_t capacity = 16;
        while (capacity < keys + keys / 2)
            capacity *= 2;
        m_slots.assign(capacity, 0);
        m_groups.reserve(keys);
    }

    // The group of the key stem (the first length bytes of names[name]), made if new.
    Group &Make(std::uint64_t hash, std::size_t name, std::size_t length)
    {
        const std::string_view stem = std::string_view(m_names[name]).substr(0, length);
        std::uint64_t &slot = m_slots[Probe(hash, stem)];
        if (slot == 0) {
            Group g{static_cast<std::uint32_t>(name), static_cast<std::uint32_t>(length)};
            g.head = Head(stem);
            m_groups.push_back(g);
            slot = (hash & kTagMask) | m_groups.size();
        }
        return m_groups[(slot & ~kTagMask) - 1];
    }

    Group *Find(std::uint64_t hash, std::string_view stem)
    {
        const std::uint64_t slot = m_slots[Probe(hash, stem)];
        return slot == 0 ? nullptr : &m_groups[(slot & ~kTagMask) - 1];
    }

    void Add(Group &g, std::size_t i, Kind kind)
    {
        if (!m_next.empty())
            m_next[i] = g.first;
        g.first = static_cast<std::uint32_t>(i);
        if (kind == Kind::Raw) {
            ++g.raw;
            g.rawIndex = g.first;
        } else if (kind == Kind::Rendered) {
            ++g.rendered;
            g.renderedIndex = g.first;
        } else {
            ++g.other;
        }
    }

    std::uint32_t Next(std::uint32_t i) const { return m_next[i]; }

    // The slot where the probe for a stem starts: the names come in the file system's order,
    // so nearly every probe misses the caches, and callers fetch it some files ahead.
    const std::uint64_t *FirstSlot(std::uint64_t hash) const
    {
        return &m_slots[static_cast<std::size_t>(hash) & (m_slots.size() - 1)];
    }

    const std::vector<Group> &All() const { return m_groups; }

private:
    static constexpr std::uint64_t kTagMask = 0xffffffff00000000ULL;

    static std::array<std::uint64_t, 2> Head(std::string_view stem)
    {
        return {LowerWord(stem.data(), std::min<std::size_t>(stem.size(), 8)),
                stem.size() > 8
                    ? LowerWord(stem.data() + 8, std::min<std::size_t>(stem.size() - 8, 8))
                    : 0};
    }

    std::size_t Probe(std::uint64_t hash, std::string_view stem) const
    {
        const std::size_t mask = m_slots.size() - 1;
        std::array<std::uint64_t, 2> head{};
        bool headMade = false;
        for (std::size_t s = static_cast<std::size_t>(hash) & mask;; s = (s + 1) & mask) {
            const std::uint64_t slot = m_slots[s];
            if (slot == 0)
                return s;
            if ((slot & kTagMask) != (hash & kTagMask))
                continue;
            const Group &g = m_groups[(slot & ~kTagMask) - 1];
            if (g.keyLength != stem.size())
                continue;
            if (!headMade) {
                head = Head(stem);
                headMade = true;
            }
            if (g.head[0] != head[0] || g.head[1] != head[1])
                continue;
            constexpr std::size_t kInHead = 16;
            if (stem.size() <= kInHead
                || LowerEqual(
                    std::string_view(m_names[g.keyName]).substr(kInHead, stem.size() - kInHead),
                    stem.substr(kInHead)))
                return s;
        }
    }

    const std::vector<std::string> &m_names;
    std::vector<std::uint64_t> m_slots; // hash's upper half | group number + 1; 0: empty
    std::vector<Group> m_groups;
    std::vector<std::uint32_t> m_next; // empty unless chained
};

// Where a sidecar's stem that could be a picture's whole name has its extension; npos for
// one that cannot.
std::size_t InnerDot(std::string_view stem, const ExtensionKinds &kinds)
{
    const std::size_t dot = DotOf(stem);
    return dot != std::string_view::npos && IsPictureKind(kinds.Of(stem.substr(dot + 1)))
               ? dot
               : std::string_view::npos;
}

std::uint32_t Join(std::uint32_t owner, std::uint32_t claim)
{
    return owner == kNoFile || owner == claim ? claim : kSeveral;
}

} // namespace

Shot ShotGrouping::At(std::size_t k) const
{
    const GroupedShot &shot = shots[k];
    const auto first = companions.begin() + shot.firstCompanion;
    return {shot.main, {first, first + shot.companions}, shot.sidecars};
}

bool IsSidecarExtension(std::string_view ext)
{
    return std::find(kSidecarExtensions.begin(), kSidecarExtensions.end(), ext)
           != kSidecarExtensions.end();
}

bool CanGroup(const std::vector<std::string> &names, const ShotFormats &formats)
{
    const ExtensionKinds kinds(formats);
    return std::any_of(names.begin(), names.end(), [&](const std::string &name) {
        const std::size_t dot = DotOf(name);
        if (dot == std::string_view::npos)
            return false;
        const Kind kind = kinds.Of(std::string_view(name).substr(dot + 1));
        return kind == Kind::Raw || kind == Kind::Sidecar;
    });
}

ShotGrouping GroupShots(const std::vector<std::string> &names, const ShotFormats &formats)
{
    const ExtensionKinds kinds(formats);
    const std::size_t n = names.size();
    std::vector<Kind> kind(n, Kind::Other);
    std::vector<std::uint32_t> stemLength(n, 0);
    std::vector<std::uint64_t> stemHash(n, 0); // of pictures and sidecars
    std::size_t raws = 0, sidecars = 0, innerKeys = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view name = names[i];
        const std::size_t dot = DotOf(name);
        if (dot == std::string_view::npos)
            continue;
        stemLength[i] = static_cast<std::uint32_t>(dot);
        kind[i] = kinds.Of(name.substr(dot + 1));
        if (kind[i] != Kind::Other)
            stemHash[i] = LowerHash(name.substr(0, dot));
        raws += kind[i] == Kind::Raw ? 1 : 0;
        if (kind[i] == Kind::Sidecar) {
            ++sidecars;
            innerKeys += InnerDot(name.substr(0, dot), kinds) != std::string_view::npos ? 1 : 0;
        }
    }
    const auto stemOf = [&](std::size_t i) {
        return std::string_view(names[i]).substr(0, stemLength[i]);
    };

    ShotGrouping result;
    // Only a RAW pairs and only a sidecar is claimed, so the stems that matter are theirs, and
    // those of the pictures whose whole name is a sidecar's stem. A picture with any other stem
    // is a shot alone, which is every file in most folders: it costs one probe.
    // Only a sidecar whose stem is a picture's whole name looks at every picture of a group.
    StemGroups groups(names, raws + sidecars + innerKeys, innerKeys > 0);
    constexpr std::size_t kAhead = 16; // files between a slot's prefetch and its probe
    // Inlined: GCC takes a call that only prefetches for one without effect and drops it.
    const auto prefetch = [&](std::size_t i, auto wanted) __attribute__((always_inline))
    {
        if (i + kAhead < n && wanted(kind[i + kAhead]))
            __builtin_prefetch(groups.FirstSlot(stemHash[i + kAhead]));
    };
    const auto isKey = [](Kind k) { return k == Kind::Raw || k == Kind::Sidecar; };
    for (std::size_t i = 0; i < n; ++i) {
        prefetch(i, isKey);
        if (kind[i] == Kind::Raw) {
            groups.Make(stemHash[i], i, stemLength[i]);
        } else if (kind[i] == Kind::Sidecar) {
            const std::string_view stem = stemOf(i);
            groups.Make(stemHash[i], i, stem.size());
            if (const std::size_t dot = InnerDot(stem, kinds); dot != std::string_view::npos)
                groups.Make(LowerHash(stem.substr(0, dot)), i, dot);
        }
    }

    if (raws + sidecars > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            prefetch(i, IsPictureKind);
            if (!IsPictureKind(kind[i]))
                continue;
            const std::string_view stem = stemOf(i);
            if (StemGroups::Group *g = groups.Find(stemHash[i], stem))
                groups.Add(*g, i, kind[i]);
        }
    }
    // A paired RAW is its picture's companion: each knows the other.
    std::vector<std::uint32_t> partner(n, StemGroups::kNone);
    std::size_t companions = 0; // paired RAWs and claimed sidecars
    for (const StemGroups::Group &g : groups.All()) {
        if (g.Pair()) {
            partner[g.rawIndex] = g.renderedIndex;
            partner[g.renderedIndex] = g.rawIndex;
            ++companions;
        }
    }

    // A sidecar <stem>.<ext> belongs to the pictures with that stem and to those whose whole
    // name is its stem; more than one shot among them: to none.
    std::vector<std::uint32_t> sidecarOf(sidecars > 0 ? n : 0, kNoFile);
    const auto isSidecar = [](Kind k) { return k == Kind::Sidecar; };
    for (std::size_t i = 0; i < n && sidecars > 0; ++i) {
        prefetch(i, isSidecar);
        if (kind[i] != Kind::Sidecar)
            continue;
        const std::string_view stem = stemOf(i);
        std::uint32_t owner = kNoFile;
        if (const StemGroups::Group *g = groups.Find(stemHash[i], stem)) {
            if (g->Pair())
                owner = g->renderedIndex;
            else if (g->Members() == 1)
                owner = g->first;
            else if (g->Members() > 1)
                owner = kSeveral;
        }
        if (const std::size_t dot = InnerDot(stem, kinds); dot != std::string_view::npos) {
            const std::string_view inner = stem.substr(0, dot);
            if (const StemGroups::Group *g = groups.Find(LowerHash(inner), inner)) {
                for (std::uint32_t f = g->first; f != StemGroups::kNone; f = groups.Next(f)) {
                    if (LowerEqual(std::string_view(names[f]).substr(dot + 1),
                                   stem.substr(dot + 1)))
                        owner = Join(owner, g->Pair() ? g->renderedIndex : f);
                }
            }
        }
        if (owner == kSeveral)
            result.sharedSidecars.push_back(i);
        else
            companions += owner != kNoFile ? 1 : 0;
        sidecarOf[i] = owner;
    }

    // Each owner's sidecars, in the order given.
    std::vector<std::uint32_t> firstSidecar(sidecars > 0 ? n : 0, StemGroups::kNone);
    std::vector<std::uint32_t> nextSidecar(firstSidecar.size(), StemGroups::kNone);
    for (std::size_t i = sidecarOf.size(); i-- > 0;) {
        if (kind[i] != Kind::Sidecar || sidecarOf[i] == kNoFile || sidecarOf[i] == kSeveral)
            continue;
        nextSidecar[i] = firstSidecar[sidecarOf[i]];
        firstSidecar[sidecarOf[i]] = static_cast<std::uint32_t>(i);
    }

    // Main files and files alone, in the order given; a RAW paired with a picture joins its
    // shot, as does a claimed sidecar.
    result.shots.reserve(n - companions - result.sharedSidecars.size());
    result.companions.reserve(companions);
    for (std::size_t i = 0; i < n; ++i) {
        const bool pairedRaw = kind[i] == Kind::Raw && partner[i] != StemGroups::kNone;
        const bool main = IsPictureKind(kind[i]) && !pairedRaw;
        const bool alone =
            kind[i] == Kind::Other || (kind[i] == Kind::Sidecar && sidecarOf[i] == kNoFile);
        if (!main && !alone)
            continue;
        GroupedShot &shot = result.shots.emplace_back(GroupedShot{
            static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(result.companions.size())});
        if (!main)
            continue;
        const std::uint32_t first = firstSidecar.empty() ? StemGroups::kNone : firstSidecar[i];
        if (partner[i] != StemGroups::kNone) {
            result.companions.push_back(partner[i]);
            ++shot.companions;
        }
        for (std::uint32_t c = first; c != StemGroups::kNone; c = nextSidecar[c]) {
            result.companions.push_back(c);
            ++shot.companions;
            ++shot.sidecars;
        }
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
        const ShotGrouping grouping = GroupShots(names, formats);
        for (std::size_t k = 0; k < grouping.shots.size(); ++k) {
            const Shot shot = grouping.At(k);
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
        const ShotGrouping g = GroupShots(names, formats);
        // Named, a sidecar that several could claim is still a file of its own.
        for (const std::size_t i : g.sharedSidecars)
            result.shots.push_back(Shot{loose[i], {}, 0});
        for (std::size_t k = 0; k < g.shots.size(); ++k) {
            Shot shot = g.At(k);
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
        std::string lower = Lower(name);
        claims.emplace(lower.substr(0, DotOf(lower)));
        claims.insert(std::move(lower));
    }
    std::erase_if(shared, [&](std::size_t i) {
        const std::string lower = Lower(names[i]);
        const std::size_t dot = lower.rfind('.');
        return renamedNames.count(names[i]) || !claims.count(lower.substr(0, dot));
    });
    return shared;
}

} // namespace tavrelo
