#pragma once
// The rename journal's file: what a batch is about to do, made durable before its first move,
// so that a kill at any instant can be completed or rolled back at the next start.
//
// A journal is a text file of lines; names and paths are percent-encoded bytes, so any name
// (line feeds, invalid UTF-8) survives. Every line is sealed with the CRC-32 of its content
// (" *1a2b3c4d"). The plan (folders, then one line per file) ends with an end record that
// counts them and carries the CRC-32 of the plan's lines, so a lost, damaged or cut plan line
// is seen. Records after it: "shot" (which files are one shot, written with the plan; only
// counted, never needed), "temp" (another parking name a file may be found under),
// "claim" (a placeholder about to be created), "done" (moves so far; a hint only). Recovery
// needs the plan alone. Only the last records can be torn by a kill; a damaged record that
// whole ones follow means the file itself was damaged. Journals of the first format (no
// seals, the plan ends with "end") are still read.
//
// The file lives in StateFolder() as rename-*.journal. It is written and made durable under
// another name first and renamed into place, so a journal whose plan is not whole was damaged
// after the fact, never cut by a kill. A running batch holds an exclusive flock on it; a
// reader skips journals it cannot lock.

#include "renamefile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo {

struct JournalFolder
{
    std::string path; // as the board lists it, ending with '/' (or empty for the current one)
    FileIdentity identity;
    bool stableIdentity = true; // false: match files on size and time as well
};

struct JournalFile
{
    int folder = 0; // index into JournalData::folders
    FileKey key;    // device, inode, size, mtime at planning
    std::string oldName;
    std::string newName;
    std::vector<std::string> temps; // parking names it may be under
    long shot = -1; // the index of the first file of its shot (a picture and its companions)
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
    bool AddClaim(const std::string &path); // not synced: see there
    bool AddDone(long moves);               // not synced: a hint
    // Cuts a torn tail back to the last whole record, so new records start on a line of their
    // own. false on error.
    bool CutTo(std::size_t bytes);
    // Deletes the journal (the batch is complete).
    void Remove();

private:
    bool Append(const std::string &line, bool durable);

    std::string m_path;
    Fd m_fd;
};

// A journal's text as far as it can be read.
struct JournalRead
{
    JournalData data;           // the plan's folders and files, and the records, as read
    bool planEnded = false;     // the whole plan is there and every line of it checks
    bool recordsIntact = true;  // no whole record follows a damaged one
    std::size_t wholeBytes = 0; // the text up to the last whole record (a torn tail follows)
    bool Whole() const { return planEnded && recordsIntact; }
};
JournalRead ReadJournal(std::string_view text);
// The text of a journal holding data (the plan and its records).
std::string FormatJournal(const JournalData &data);
// One record line: content, its seal and the line feed.
std::string SealRecord(std::string_view content);
// The journals in folder, by path. Journals that were never put in place (a kill while one was
// written, before any move) are removed on the way.
std::vector<std::string> ListJournals(const std::string &folder);
// Moves the journal at path aside within its folder, where ListJournals no longer finds it,
// never replacing a file; the new path, or empty when it could not be moved.
std::string KeepJournalAside(const std::string &path);

} // namespace tavrelo
