#pragma once
// Dialogs for benchmarks: the folder dialog answers folder, every other one is cancelled.

#include "app/dialogs.h"

#include <string>
#include <vector>

namespace benchargs {

class FolderDialogs : public tavrelo::Dialogs
{
public:
    std::string folder;
    std::vector<std::string> ChooseFiles() override { return {}; }
    std::string ChooseFolder() override { return folder; }
    std::string AskRenamePattern(tavrelo::RenameBoard &) override { return {}; }
    bool AskContinueAfterError(const QString &) override { return false; }
};

} // namespace benchargs
