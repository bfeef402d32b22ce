#pragma once
// The texts that tell the user why something did not work: why an entry shows no picture,
// why a folder gave no files. Kept together so that one reason reads the same everywhere.

#include "decode/missing.h"

#include <QString>

#include <string>

namespace tavrelo {

// One line naming the reason; empty for Missing::None.
QString MissingText(Missing missing);

// An entry's missing byte (Entry::missing) and back. Codes that name no reason read as None.
std::uint8_t MissingCode(Missing missing);
Missing MissingOf(std::uint8_t code);

// "Ordner „…“ …": why folder gave no files, for the errno error of opening or reading it.
QString FolderFailureText(const std::string &folder, int error);

} // namespace tavrelo
