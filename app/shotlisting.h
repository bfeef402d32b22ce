#pragma once
// Folders added as shots: a RAW+picture pair with its sidecars becomes one entry (board/shots.h),
// the extension lists taken from the format table.

#include "board/entrylist.h"
#include "board/shots.h"
#include "fs/folderlisting.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrelo {

// The format table's extensions: camera RAW rows; JPEG and HEIF rows as the rendered pictures
// that pair with a RAW; every other picture row pairs with nothing.
const ShotFormats &TableShotFormats();

// Named files that join an entry already on the board (see GroupNamed).
struct Joining
{
    long entry = -1;  // its board index
    std::string path; // a rendered picture that becomes the entry's main file; empty: none
    std::shared_ptr<const Companions> companions; // the entry's companions once joined
};

// Paths to add, each with its companions (null for none), and the entries that files join.
struct ShotPaths
{
    std::vector<std::string> paths;
    // As many as paths; a picture companion's identity may be unknown yet (see
    // ListFolderShots).
    std::vector<std::shared_ptr<Companions>> companions;
    std::vector<Joining> joins; // in board order
};

// ListFolderPaths grouped into shots: one path per shot (its main file), sidecars never on
// their own. Picture companions are not looked at here: they get their identity where their
// main file gets its own, on the thumbnail workers (ThumbnailJob::companions). nullopt, with
// *error set when given, when the folder cannot be read.
std::optional<ShotPaths> ListFolderShots(const std::string &folder, int *error = nullptr);

// ExpandFolders with each folder listed by ListFolderShots. The other paths, files named one by
// one, bring no file from disk that is not named, but are grouped by GroupNamed among
// themselves and against the entries of board (when given) in their folders, told apart by
// the folder's identity: a shot takes the place of its main file among the paths, and a file
// that joins an entry goes to joins. A new shot's picture companions get their identity on the
// thumbnail workers, as in ListFolderShots; one that joins an entry, which is not decoded
// again, gets it now.
ShotPaths ExpandFolderShots(std::vector<std::string> paths, int *folders = nullptr,
                            std::vector<FolderFailure> *failed = nullptr,
                            const EntryList *board = nullptr);

// How many sidecars beside the files of paths (companions[i], null or missing for none, travel
// with paths[i]) stay unchanged in a rename because several pictures could claim them
// (SharedSidecarsOf), by each folder's listing now. A folder that cannot be read counts none.
long SharedSidecarCount(const std::vector<std::string> &paths,
                        const std::vector<std::shared_ptr<const Companions>> &companions);

// The text listing an entry's companions for its tooltip; empty without any.
std::string CompanionList(const Entry &entry);

// The badge on the thumbnail of an entry with companions: "RAW" for its RAW, "+N" for N
// sidecars, "RAW+N" for both; empty without any.
std::string CompanionBadge(const Entry &entry);

} // namespace tavrelo
