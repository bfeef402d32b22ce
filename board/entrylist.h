#pragma once
// The ordered list of files on the board, with a cursor.
//
// Files added without a drop position go right after the cursor, so every operation states
// where it leaves the cursor. Entries are stored contiguously: index access and
// CursorIndex are O(1); inserting or removing one entry is O(n); the bulk operations
// (RemoveEntries, InsertBlock) are O(n + k).

// Layering: an entry records its file by fs/fileidentity.h, the one header the board takes from
// the file-system layer (plain C++, header-only; nothing of that library is linked).
#include "fs/fileidentity.h"
#include "selectionstate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrelo {

// Opaque thumbnail handle, owned by the layer above. The model never draws, decodes or
// frees a thumbnail.
using ThumbId = std::uint32_t;
inline constexpr ThumbId kNoThumb = 0;
// The shared placeholder. Never freed through an entry.
inline constexpr ThumbId kPlaceholderThumb = 1;

// Times are nanoseconds since 1970-01-01 UTC; kNoTime where a time is unknown.
inline constexpr std::int64_t kNoTime = INT64_MIN;

// A file that travels with an entry's file (see shots.h): the RAW beside a rendered picture,
// or a sidecar. In the same folder, so only its name is kept.
struct Companion
{
    std::string name;
    FileIdentity file{}; // pictures only; sidecars are rewritten by their editors, not tracked
    bool sidecar = false;
};
using Companions = std::vector<Companion>;

struct Entry
{
    std::string path; // exact bytes, as added
    ThumbId image = kNoThumb;
    SelectionState state = SelectionState::None;
    // Why the entry shows no picture of its own: a code of the layer above, 0 while it has
    // one. One byte, in what would be padding.
    std::uint8_t missing = 0;
    // Read once when the file is added, so that sorting needs no file access.
    std::int64_t captureTime = kNoTime;  // when the photo was taken, else modifiedTime
    std::int64_t modifiedTime = kNoTime; // the file's modification time
    // The file the times were read from (unknown when it could not be read); a rename moves
    // only that file.
    FileIdentity file{};
    // Null for the many entries without companions: an entry stays small.
    std::shared_ptr<const Companions> companions{};
    // Tells this entry apart from every other of the run, wherever it moves: given by the
    // list when the entry first joins it (0 until then), kept when it leaves and returns.
    std::uint64_t key = 0;
};

class EntryList
{
public:
    static constexpr long kNone = -1;

    // The entry at index i; an index outside 0..Size()-1 gives nullptr and cursor none.
    Entry *SelectAt(long i);

    long Size() const { return static_cast<long>(m_entries.size()); }
    bool Empty() const { return m_entries.empty(); }
    // -1 when the cursor is none.
    long CursorIndex() const { return m_cursor; }
    // index -1 (or any index outside the list) sets the cursor to none.
    void SetCursor(long index);
    // The cursor's entry, or nullptr.
    Entry *Current();

    // The cursor effect of a full pass: on the last entry, none when empty.
    void EndPass() { m_cursor = Size() - 1; }

    // Takes out the highlighted entries (IsHighlighted), or every entry when all is set, and
    // returns them in list order so that the caller can keep or release their thumbnails.
    // One full pass: the cursor ends on the last remaining entry, or none. O(n).
    std::vector<Entry> RemoveEntries(bool all);

    // Inserts a block at index (clamped to 0..Size()), keeping its order. The cursor ends on
    // the last inserted entry (unchanged when the block is empty). Entries without a key get
    // one. O(n + k).
    void InsertBlock(long index, std::vector<Entry> block);

    // The entries at indices (ascending, inside the list), taken out in order. O(n).
    std::vector<Entry> TakeAt(const std::vector<long> &indices);
    // Puts entries back so that entry j ends at indices[j] (ascending, each at most the
    // size after the insertion minus one); the inverse of TakeAt. Entries without a key get
    // one. O(n + k).
    void PutAt(const std::vector<long> &indices, std::vector<Entry> entries);
    // Moves the entries at from (ascending) so that they end at to (ascending, as many),
    // in order; every other entry keeps its order. One of from and to is a run of consecutive
    // indices (a move's block, gathered or spread out again). Touches only the entries
    // between the first and the last place involved, each once.
    void MoveAt(const std::vector<long> &from, const std::vector<long> &to);

    // Moves the highlighted entries (IsHighlighted) into gap (clamped to 0..Size()), an index
    // as the list stands before, as one block in list order; the others keep their order.
    // Returns the entries' old indices, ascending. One pass that moves each entry between the
    // first highlighted entry and the last at most once; the cursor is unchanged. O(n + k).
    std::vector<long> MoveHighlightedTo(long gap);

    Entry &operator[](long i) { return m_entries[static_cast<std::size_t>(i)]; }
    const Entry &operator[](long i) const { return m_entries[static_cast<std::size_t>(i)]; }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    bool InRange(long i) const { return i >= 0 && i < Size(); }
    void GiveKey(Entry &entry);

    std::vector<Entry> m_entries;
    long m_cursor = kNone;
    std::uint64_t m_lastKey = 0;
};

} // namespace tavrelo
