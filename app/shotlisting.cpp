/*
 * Turns folders and file paths into shots, each a main file with the pictures and sidecars that
 * accompany it. ListFolderShots does this for one folder; ExpandFolderShots takes a mix of folders
 * and files and also finds files that join entries already on the board. Both return parallel
 * lists of paths and companions, where a null pointer stands for a shot alone, so the two lists
 * must grow together. Which names belong together is left to GroupShots and GroupNamed, fed with
 * the formats from TableShotFormats. The remaining functions count shared sidecars and describe an
 * entry's companions as text.
 */
#include "shotlisting.h"

#include "decode/formats.h"
#include "fs/folderlisting.h"
#include "fs/renamefile.h"

#include "base/naturalorder.h"
#include "base/paths.h"

#include <algorithm>

#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

namespace tavrelo {

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. C++ makes this initialisation safe when several threads call at once.
const ShotFormats &TableShotFormats()
{
    static const ShotFormats formats = [] {
        ShotFormats f;
        for (const FormatRow &row : Formats()) {
            // The order of the tests matters: the camera raw role wins before the format is looked
            // at, and whatever is neither raw nor JPEG nor HEIF lands in pictures. One of the
            // branches is taken for each row, so the pointer is set before use.
            std::vector<std::string> *into = nullptr;
            if (row.role == FormatRole::CameraRaw)
                into = &f.raw;
            else if (row.format == ImageFormat::Jpeg || row.name == "HEIF")
                into = &f.rendered;
            else
                into = &f.pictures;
            for (const std::string_view ext : row.extensions)
                into->emplace_back(ext);
        }
        return f;
    }();
    return formats;
}

// Main files get the folder put before them, while companions stay bare names, as they lie in the
// same folder. Companion identities are left empty here.
std::optional<ShotPaths> ListFolderShots(const std::string &folder, int *error)
{
    std::optional<std::vector<std::string>> names = ReadFolderFiles(folder, error);
    if (!names)
        return std::nullopt;
    ShotPaths listed;
    if (!CanGroup(*names, TableShotFormats())) {
        // Most folders: every file is a shot alone.
        SortNatural(*names);
        PrefixFolder(*names, folder);
        listed.paths = std::move(*names);
        // Fills the list with null pointers, one for each path, to keep it parallel.
        listed.companions.resize(listed.paths.size());
        return listed;
    }
    // Grouped before sorting: only the shots' main files need the natural order.
    const ShotGrouping grouping = GroupShots(*names, TableShotFormats());
    // The shots' main files and their companions, made in the order of the listing: the pass
    // in natural order below jumps about in them, so they are kept compact.
    const auto natural = [&](std::size_t a, std::size_t b) {
        return NaturalLess((*names)[a], (*names)[b]);
    };
    std::vector<std::uint32_t> mains(grouping.shots.size());
    std::vector<std::shared_ptr<Companions>> companionsOf(grouping.shots.size());
    std::vector<std::size_t> sidecars;
    for (std::size_t k = 0; k < grouping.shots.size(); ++k) {
        const GroupedShot &shot = grouping.shots[k];
        mains[k] = shot.main;
        if (shot.companions == 0)
            continue;
        // All shots share one flat companions list. A shot's part starts at firstCompanion,
        // pictures first and sidecars last: with 3 companions of which 2 are sidecars, first[0] is
        // the picture and first[1] and first[2] are the sidecars.
        const auto first = grouping.companions.begin() + shot.firstCompanion;
        const std::size_t pictures = shot.companions - shot.sidecars;
        sidecars.assign(first + static_cast<std::ptrdiff_t>(pictures), first + shot.companions);
        // The comparison reads the names, so the sort must be done before they are moved out
        // below. Pictures keep the order the grouping gave them.
        std::sort(sidecars.begin(), sidecars.end(), natural);
        auto companions = std::make_shared<Companions>();
        companions->reserve(shot.companions);
        for (std::size_t c = 0; c < pictures; ++c)
            companions->push_back({std::move((*names)[first[c]]), {}, false});
        for (const std::size_t c : sidecars)
            companions->push_back({std::move((*names)[c]), {}, true});
        companionsOf[k] = std::move(companions);
    }
    // Sorts indices, not names. The main names must still be in place here; they are moved out in
    // the loop that follows.
    const std::vector<std::size_t> order = NaturalOrder(
        mains.size(), [&](std::size_t k) -> std::string_view { return (*names)[mains[k]]; });
    listed.paths.reserve(order.size());
    listed.companions.reserve(order.size());
    for (const std::size_t k : order) {
        listed.paths.push_back(std::move((*names)[mains[k]]));
        listed.companions.push_back(std::move(companionsOf[k]));
    }
    // Done after sorting, so the comparisons work on the bare names.
    PrefixFolder(listed.paths, folder);
    return listed;
}

namespace {

// Folders told apart by identity; a folder that cannot be looked at is one of its own.
class FolderKeys
{
public:
    // Two spellings of one folder, such as a link and its target, get the same key. The answer for
    // a path is remembered, so a folder is looked at once per spelling even if it changes
    // meanwhile.
    std::size_t Of(const std::string &folder)
    {
        if (const auto it = m_byPath.find(folder); it != m_byPath.end())
            return it->second;
        struct stat st;
        // Taken before the look at the folder, so one that fails still has a key of its own. Keys
        // may have gaps: if "a" gets 0 and "./a" is the same folder, the second takes 1 but
        // returns 0, and the next folder gets 2.
        std::size_t key = m_next++;
        // An empty folder part means the current directory, which stat needs spelled out.
        if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0) {
            const FileIdentity id{static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino)};
            key = m_byIdentity.try_emplace(id, key).first->second;
        }
        m_byPath.emplace(folder, key);
        return key;
    }

private:
    std::unordered_map<std::string, std::size_t> m_byPath;
    std::unordered_map<FileIdentity, std::size_t> m_byIdentity;
    std::size_t m_next = 0;
};

// Only pictures are probed for their identity; a sidecar, or a picture whose probe fails, keeps
// the empty one.
Companion NamedCompanion(const std::string &path, bool sidecar)
{
    Companion c{FilePart(path), {}, sidecar};
    if (!sidecar) {
        if (const std::optional<FileKey> key = ProbeFile(path))
            c.file = key->Identity();
    }
    return c;
}

} // namespace

// Works in three steps: folders are listed at once, the named files are grouped together with the
// board's entries, and the results are put in sequence. Each given path has a slot in placed, so
// shots come out in the order of the paths. folders, failed and board may be null; without a board
// nothing can join.
ShotPaths ExpandFolderShots(std::vector<std::string> paths, int *folders,
                            std::vector<FolderFailure> *failed, const EntryList *board)
{
    // Each path's shots; the named files are grouped once all are known.
    std::vector<ShotPaths> placed(paths.size());
    std::vector<long> slotOfNamed; // per named file: the index of its path
    std::vector<FolderFile> named;
    FolderKeys keys;
    int count = 0;
    for (std::size_t p = 0; p < paths.size(); ++p) {
        std::string &path = paths[p];
        struct stat st;
        // A path that cannot be looked at is treated as a named file, not reported as a failed
        // folder.
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            named.push_back({keys.Of(FolderPart(path)), FilePart(path)});
            slotOfNamed.push_back(static_cast<long>(p));
            continue;
        }
        // Counts folders that turn out to be unreadable as well.
        ++count;
        int error = 0;
        std::optional<ShotPaths> listed = ListFolderShots(path, &error);
        if (!listed && failed)
            failed->push_back({path, error});
        if (listed)
            placed[p] = std::move(*listed);
    }
    if (folders)
        *folders = count;

    // The board's entries in the named files' folders.
    std::vector<EntryFiles> entries;
    // Parallel to entries, which skips entries of other folders: it leads from a position there
    // back to the index on the board.
    std::vector<long> boardIndex;
    if (board && !named.empty()) {
        std::unordered_set<std::size_t> wanted;
        for (const FolderFile &f : named)
            wanted.insert(f.folder);
        for (long i = 0; i < board->Size(); ++i) {
            const Entry &entry = (*board)[i];
            // Has to use the same keys object as the named files, or the numbers could not be
            // compared.
            const std::size_t folder = keys.Of(FolderPart(entry.path));
            if (!wanted.count(folder))
                continue;
            // The main file is name 0 and companion i is name i + 1; the joins below rely on this
            // numbering.
            EntryFiles files{folder, {FilePart(entry.path)}};
            if (entry.companions) {
                for (const Companion &c : *entry.companions)
                    files.names.push_back(c.name);
            }
            entries.push_back(std::move(files));
            boardIndex.push_back(i);
        }
    }
    const NamedGrouping grouping = GroupNamed(named, entries, TableShotFormats());
    const auto namedPath = [&](std::size_t j) -> const std::string & {
        return paths[static_cast<std::size_t>(slotOfNamed[j])];
    };
    for (const Shot &shot : grouping.shots) {
        // A shot goes to the slot of its main file. A slot that receives no shot stays empty and
        // adds nothing to the result.
        ShotPaths &slot = placed[static_cast<std::size_t>(slotOfNamed[shot.main])];
        slot.paths.push_back(namedPath(shot.main));
        if (shot.companions.empty()) {
            slot.companions.emplace_back();
            continue;
        }
        auto companions = std::make_shared<Companions>();
        const std::size_t pictures = shot.companions.size() - shot.sidecars;
        // Pictures come first here too: with 3 companions and 1 sidecar, pictures is 2 and only k
        // = 2 is marked as a sidecar.
        for (std::size_t k = 0; k < shot.companions.size(); ++k)
            companions->push_back({FilePart(namedPath(shot.companions[k])), {}, k >= pictures});
        slot.companions.push_back(std::move(companions));
    }

    ShotPaths expanded;
    for (ShotPaths &slot : placed) {
        for (std::size_t i = 0; i < slot.paths.size(); ++i) {
            expanded.paths.push_back(std::move(slot.paths[i]));
            expanded.companions.push_back(std::move(slot.companions[i]));
        }
    }
    for (const JoinedEntry &join : grouping.joined) {
        const long index = boardIndex[join.entry];
        const Entry &entry = (*board)[index];
        // The path stays empty unless a named file becomes the entry's main file.
        Joining joining{index, {}, {}};
        if (join.main.named)
            joining.path = namedPath(join.main.index);
        Companions companions;
        const std::size_t pictures = join.companions.size() - join.sidecars;
        for (std::size_t k = 0; k < join.companions.size(); ++k) {
            const ShotFile &f = join.companions[k];
            const bool sidecar = k >= pictures;
            // A companion comes from one of three places: a newly named file, the entry's present
            // main file (index 0), which keeps its known identity, or a companion the entry
            // already has, found at index - 1.
            if (f.named)
                companions.push_back(NamedCompanion(namedPath(f.index), sidecar));
            else if (f.index == 0)
                companions.push_back({FilePart(entry.path), entry.file, sidecar});
            else
                companions.push_back((*entry.companions)[f.index - 1]);
            // A companion copied from the entry brings its earlier flag, so the new grouping's
            // answer is written over it.
            companions.back().sidecar = sidecar;
        }
        joining.companions = std::make_shared<const Companions>(std::move(companions));
        expanded.joins.push_back(std::move(joining));
    }
    return expanded;
}

long SharedSidecarCount(const std::vector<std::string> &paths,
                        const std::vector<std::shared_ptr<const Companions>> &companions)
{
    // By folder, as the plan takes them.
    std::unordered_map<std::string, std::vector<std::string>> renamed;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::vector<std::string> &names = renamed[FolderPart(paths[i])];
        names.push_back(FilePart(paths[i]));
        // The bounds check allows a companions list shorter than paths; the missing ones count as
        // shots alone.
        if (i < companions.size() && companions[i]) {
            for (const Companion &c : *companions[i])
                names.push_back(c.name);
        }
    }
    long count = 0;
    for (const auto &[folder, names] : renamed) {
        // An unreadable folder adds nothing to the count.
        const std::optional<std::vector<std::string>> listed =
            ReadFolderFiles(folder.empty() ? std::string("./") : folder);
        if (listed)
            count += static_cast<long>(SharedSidecarsOf(*listed, names, TableShotFormats()).size());
    }
    return count;
}

std::string CompanionList(const Entry &entry)
{
    std::string text;
    if (!entry.companions)
        return text;
    for (const Companion &c : *entry.companions) {
        // The first name gets "+ " and later ones a comma, giving for example "+ a.arw, a.xmp".
        text += text.empty() ? "+ " : ", ";
        text += c.name;
    }
    return text;
}

std::string CompanionBadge(const Entry &entry)
{
    if (!entry.companions)
        return {};
    long sidecars = 0;
    bool picture = false;
    for (const Companion &c : *entry.companions) {
        if (c.sidecar)
            ++sidecars;
        else
            picture = true;
    }
    // A picture among the companions gives "RAW" and sidecars add their number: "RAW+2" with both,
    // "+2" with sidecars alone, empty with neither.
    std::string badge = picture ? "RAW" : "";
    if (sidecars > 0)
        badge += "+" + std::to_string(sidecars);
    return badge;
}

} // namespace tavrelo
