/*
 * Renames a file only after lstat on the target has failed; a dangling symlink there still counts
 * as an existing target.
 */
#include "renamefile.h"

#include <cstdio>
#include <sys/stat.h>

namespace tavrelo {

RenameResult RenameNoReplace(const std::string &from, const std::string &to)
{
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0)
        return RenameResult::TargetExists;
    return std::rename(from.c_str(), to.c_str()) == 0 ? RenameResult::Done : RenameResult::Failed;
}

} // namespace tavrelo
