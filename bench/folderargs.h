#pragma once
// The arguments the folder benchmarks share: DIR [WxH ...].

#include <QSize>

#include <cstdio>
#include <optional>
#include <string>

namespace benchargs {

struct FolderAndSize
{
    std::string folder; // ends with '/'
    QSize size{100, 75};
};

// DIR from argv[1] and WxH from argv[2] when given; prints usage and gives nullopt without
// DIR.
inline std::optional<FolderAndSize> Parse(int argc, char **argv, const char *usage)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        return std::nullopt;
    }
    FolderAndSize parsed;
    parsed.folder = argv[1];
    if (parsed.folder.back() != '/')
        parsed.folder += '/';
    int w = 0, h = 0;
    if (argc > 2 && std::sscanf(argv[2], "%dx%d", &w, &h) == 2 && w > 0 && h > 0)
        parsed.size = QSize(w, h);
    return parsed;
}

} // namespace benchargs
