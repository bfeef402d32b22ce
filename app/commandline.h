#pragma once
// The command line: `tavrelo [OPTION]... [FOLDER|FILE]...`. Pure functions, so that the rules
// can be tested without a display; main() prints and exits.
//
// Arguments are the exact bytes of argv: a path that is not UTF-8 stays as it is. Qt takes
// its own options (-platform, -style, ...) out of argv when the application object is made;
// ParseCommandLine runs once before that, for --help and --version (which need no display),
// and once after, on what Qt left.

#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

struct CommandLine
{
    bool help = false;
    bool version = false;
    // Operands in the order given; everything after "--" is an operand.
    std::vector<std::string> paths;
    // Arguments that start with '-' and are none of ours.
    std::vector<std::string> unknownOptions;
};

CommandLine ParseCommandLine(const std::vector<std::string> &args);

// What --help and --version print (to stdout); program is argv[0]'s file part.
std::string HelpText(std::string_view program);
std::string VersionText(std::string_view version);

// A path as given, made absolute against cwd (which starts with '/') and cleaned lexically:
// "." components, repeated and trailing '/' go; ".." stays, since it may cross a symbolic
// link. "/" stays "/".
std::string AbsolutePath(std::string_view path, std::string_view cwd);

// The operands that exist, absolute and in order; a folder ends with '/'. Each one that
// cannot be examined gets a line in messages (for stderr) and is skipped.
std::vector<std::string> ExaminePaths(const std::vector<std::string> &paths, std::string_view cwd,
                                      std::string &messages);

} // namespace tavrelo
