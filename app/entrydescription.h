#pragma once
// An entry in words, beyond its file name: what a screen reader says after the name.

#include "board/entrylist.h"

#include <QString>

namespace tavrelo {

// What the entry has to say of its own beyond place and highlight: the files of its shot
// ("mit IMG_1.CR2, IMG_1.xmp") and why it shows no picture (MissingText). Empty when there is
// nothing.
QString EntryNote(const Entry &entry);

// "17 von 300", then "hervorgehoben" when the entry is highlighted, then its note, joined by
// ", ". index is 0-based.
QString EntryDescription(const Entry &entry, long index, long count);

} // namespace tavrelo
