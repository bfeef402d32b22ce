#pragma once
// The rename journal's file: what a batch is about to do, made durable before its first move,
// so that a kill at any instant can be completed or rolled back at the next start.
//
// A journal is a text file of lines; names and paths are percent-encoded bytes, so any name
// (line feeds, invalid UTF-8) survives. The plan (folders, then one line per file) ends with
// "end"; a journal without it was cut before any move and means nothing. Records appended
// later: "temp" (another parking name a file may be found under), "claim" (a placeholder
// about to be created), "done" (moves so far; a hint only). Recovery needs the plan alone.
//
// The file lives in StateFolder() as rename-*.journal. A running batch holds an exclusive
// flock on it; a reader skips journals it cannot lock.

#include "renamefile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrelo {

struct JournalFolder
{
    std::string path; // as the board lists it, ending with '/' (or empty for the current one)
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool stableIdentity = true; // false: match files on size and time as well
};

struct JournalFile
{
    int folder = 0; // index into JournalData::folders
    FileKey key;    // device, inode, size, mtime at planning
    std::string oldName;
    std::string newName;
    std::vector<std::string> temps; // parking names it may be under
};

struct JournalData
{
    std::vector<JournalFolder> folders;
    std::vector<JournalFile> files;
    std::vector<std::string> claims; // placeholder paths
    long done = 0;
};

// $XDG_STATE_HOME/tavrelo/, else $HOME/.local/state/tavrelo/ (with the trailing '/').
std::string StateFolder();

// An open journal. Closing it (or the process ending) drops the lock.
class Journal
{
public:
    // Creates a fresh journal in folder (made when missing), writes data, fsyncs the file and
    // the folder, and keeps it locked. nullopt (errno set) when it cannot be made durable.
    static std::optional<Journal> Create(const std::string &folder, const JournalData &data);
    // Opens and locks an existing journal; nullopt when it is locked by a running batch or
    // cannot be read.
    static std::optional<Journal> Open(const std::string &path);

    const std::string &Path() const { return m_path; }
    // Appends a record line; durable ones are fsynced before returning. false on error.
    bool AddTemp(std::size_t file, const std::string &name);
    bool AddClaim(const std::string &path);
    bool AddDone(long moves); // not synced: a hint
    // Deletes the journal (the batch is complete).
    void Remove();

private:
    bool Append(const std::string &line, bool durable);

    std::string m_path;
    Fd m_fd;
};

// Parses a journal's text; nullopt when it holds no complete plan.
std::optional<JournalData> ParseJournal(const std::string &text);
// The text of a journal holding data (the plan and its records).
std::string FormatJournal(const JournalData &data);
// The journals in folder, by path.
std::vector<std::string> ListJournals(const std::string &folder);
// The whole file, or nullopt.
std::optional<std::string> ReadWholeFile(int fd);

} // namespace tavrelo
