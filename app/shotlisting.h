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

// Paths to add, each with its companions (null for none).
struct ShotPaths
{
    std::vector<std::string> paths;
    std::vector<std::shared_ptr<const Companions>> companions; // as many as paths
};

// ListFolderPaths grouped into shots: one path per shot (its main file), sidecars never on
// their own. Picture companions get their identity now, as main files get theirs when added.
// nullopt, with *error set when given, when the folder cannot be read.
std::optional<ShotPaths> ListFolderShots(const std::string &folder, int *error = nullptr);

// ExpandFolders with each folder listed by ListFolderShots; other paths stay as given.
ShotPaths ExpandFolderShots(std::vector<std::string> paths, int *folders = nullptr,
                            std::vector<FolderFailure> *failed = nullptr);

// The text listing an entry's companions for its tooltip; empty without any.
std::string CompanionList(const Entry &entry);

} // namespace tavrelo
