#include "shotlisting.h"

#include "decode/formats.h"
#include "fs/folderlisting.h"
#include "fs/renamefile.h"

#include <sys/stat.h>

namespace tavrelo {

const ShotFormats &TableShotFormats()
{
    static const ShotFormats formats = [] {
        ShotFormats f;
        for (const FormatRow &row : Formats()) {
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

std::optional<ShotPaths> ListFolderShots(const std::string &folder, int *error)
{
    std::optional<std::vector<std::string>> names = ListFolderFiles(folder, error);
    if (!names)
        return std::nullopt;
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/')
        prefix += '/';
    const ShotGrouping grouping = GroupShots(*names, TableShotFormats());
    Fd dir;
    ShotPaths listed;
    listed.paths.reserve(grouping.shots.size());
    listed.companions.reserve(grouping.shots.size());
    for (const Shot &shot : grouping.shots) {
        listed.paths.push_back(prefix + (*names)[shot.main]);
        if (shot.companions.empty()) {
            listed.companions.emplace_back();
            continue;
        }
        if (!dir.Valid())
            dir = OpenFolder(prefix.empty() ? std::string("./") : prefix);
        auto companions = std::make_shared<Companions>();
        const std::size_t pictures = shot.companions.size() - shot.sidecars;
        for (std::size_t k = 0; k < shot.companions.size(); ++k) {
            Companion c;
            c.name = (*names)[shot.companions[k]];
            c.sidecar = k >= pictures;
            if (!c.sidecar && dir.Valid()) {
                if (const std::optional<FileKey> key = StatAt(dir.Get(), c.name))
                    c.file = key->Identity();
            }
            companions->push_back(std::move(c));
        }
        listed.companions.push_back(std::move(companions));
    }
    return listed;
}

ShotPaths ExpandFolderShots(std::vector<std::string> paths, int *folders,
                            std::vector<FolderFailure> *failed)
{
    ShotPaths expanded;
    expanded.paths.reserve(paths.size());
    int count = 0;
    for (std::string &path : paths) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            expanded.paths.push_back(std::move(path));
            expanded.companions.emplace_back();
            continue;
        }
        ++count;
        int error = 0;
        std::optional<ShotPaths> listed = ListFolderShots(path, &error);
        if (!listed && failed)
            failed->push_back({path, error});
        if (listed) {
            for (std::size_t i = 0; i < listed->paths.size(); ++i) {
                expanded.paths.push_back(std::move(listed->paths[i]));
                expanded.companions.push_back(std::move(listed->companions[i]));
            }
        }
    }
    if (folders)
        *folders = count;
    return expanded;
}

std::string CompanionList(const Entry &entry)
{
    std::string text;
    if (!entry.companions)
        return text;
    for (const Companion &c : *entry.companions) {
        text += text.empty() ? "+ " : ", ";
        text += c.name;
    }
    return text;
}

} // namespace tavrelo
