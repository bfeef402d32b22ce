#include "recovery.h"

#include "base/fileio.h"
#include "base/paths.h"
#include "fs/folderlisting.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace tavrelo {

namespace {

// Where inode numbers do not last, size and time, and the content's fingerprint where the
// batch had several files of that size and time.
bool Matches(int dirFd, const std::string &name, const FileKey &now, const FileKey &want,
             bool stable)
{
    if (now.isFolder)
        return false;
    if (stable)
        return now == want;
    return now.size == want.size && now.mtimeNs == want.mtimeNs
           && (want.fingerprint == 0 || ContentFingerprint(dirFd, name) == want.fingerprint);
}

// Files of the batch that nothing recorded tells apart where inode numbers do not last: the
// same folder, size, time and fingerprint. None of them is picked.
std::vector<bool> Ambiguous(const JournalData &data)
{
    std::map<std::tuple<int, std::int64_t, std::int64_t, std::uint64_t>, std::vector<std::size_t>>
        alike;
    for (std::size_t k = 0; k < data.files.size(); ++k) {
        const JournalFile &f = data.files[k];
        if (!data.folders[static_cast<std::size_t>(f.folder)].stableIdentity)
            alike[{f.folder, f.key.size, f.key.mtimeNs, f.key.fingerprint}].push_back(k);
    }
    std::vector<bool> ambiguous(data.files.size(), false);
    for (const auto &[key, files] : alike) {
        for (const std::size_t k : files)
            ambiguous[k] = files.size() > 1;
    }
    return ambiguous;
}

// The batch's folders opened by their recorded paths; a folder whose identity changed (where
// identities are stable) stays closed.
std::vector<Fd> OpenFolders(const JournalData &data)
{
    std::vector<Fd> folders;
    for (const JournalFolder &f : data.folders) {
        Fd fd = OpenFolder(f.path);
        const auto key = fd.Valid() ? StatAt(fd.Get(), "") : std::nullopt;
        if (!key || (f.stableIdentity && key->Identity() != f.identity))
            fd = Fd();
        folders.push_back(std::move(fd));
    }
    return folders;
}

// Placeholders a kill left behind: empty regular files that are none of the batch's files.
void RemoveClaims(const JournalData &data)
{
    for (const std::string &path : data.claims) {
        const Fd folder = OpenFolder(FolderPart(path));
        const std::string name = FilePart(path);
        const auto key = folder.Valid() ? StatAt(folder.Get(), name) : std::nullopt;
        if (!key || key->isFolder || key->size != 0)
            continue;
        bool ours = false;
        for (const JournalFile &f : data.files)
            ours = ours || *key == f.key;
        if (!ours)
            ::unlinkat(folder.Get(), name.c_str(), 0);
    }
}

// Where each file of the batch is now, and what it should become.
struct Located
{
    std::vector<std::string> paths;
    std::vector<std::string> names;
    std::vector<std::size_t> fileOf; // plan index -> journal file index
    std::vector<RenameFailure> lost;
    std::set<std::string> taken; // paths found for a file whose identity another file shares
};

// The files of the batch that share their identity with another one: names of one file (hard
// links), each its own entry.
std::unordered_set<FileIdentity> SharedIdentities(const JournalData &data)
{
    std::unordered_set<FileIdentity> seen, shared;
    for (const JournalFile &f : data.files) {
        if (!seen.insert(f.key.Identity()).second)
            shared.insert(f.key.Identity());
    }
    return shared;
}

// Finds file k under its recorded names; the target name is looked at first. A second name of
// the same inode (link + unlink cut short) is dropped, unless the batch holds several names of
// that file: then each takes a name no other one took, and none is removed.
void LocateFile(const JournalData &data, std::size_t k, const std::vector<Fd> &folders,
                RecoveryDirection direction, bool sharedIdentity, Located &out)
{
    const JournalFile &f = data.files[k];
    const JournalFolder &folder = data.folders[static_cast<std::size_t>(f.folder)];
    const int dirFd = folders[static_cast<std::size_t>(f.folder)].Get();
    const std::string &target = direction == RecoveryDirection::Complete ? f.newName : f.oldName;
    // Names of one file may stand for each other: then each looks where it was before this
    // direction's move first, so that one already moved does not take another one's name.
    const std::string &before = direction == RecoveryDirection::Complete ? f.oldName : f.newName;
    std::vector<std::string> candidates{target, before};
    if (sharedIdentity)
        std::swap(candidates[0], candidates[1]);
    candidates.insert(candidates.end(), f.temps.begin(), f.temps.end());
    std::string found;
    bool other = false; // a recorded name holds another file
    for (std::size_t c = 0; c < candidates.size() && dirFd >= 0; ++c) {
        const std::string &name = candidates[c];
        const auto first = candidates.begin() + static_cast<std::ptrdiff_t>(c);
        if (std::find(candidates.begin(), first, name) != first
            || (sharedIdentity && out.taken.count(folder.path + name)))
            continue;
        const auto key = StatAt(dirFd, name);
        if (!key || !Matches(dirFd, name, *key, f.key, folder.stableIdentity)) {
            other = other || key.has_value();
            continue;
        }
        if (found.empty())
            found = name;
        else if (folder.stableIdentity && name != found && !sharedIdentity)
            ::unlinkat(dirFd, name.c_str(), 0); // the same inode under a second name
    }
    if (found.empty()) {
        out.lost.push_back({static_cast<long>(k), folder.path + f.oldName, target,
                            PlanProblem::None, other ? kChangedError : ENOENT});
        return;
    }
    if (sharedIdentity)
        out.taken.insert(folder.path + found);
    out.paths.push_back(folder.path + found);
    out.names.push_back(target);
    out.fileOf.push_back(k);
}

// Per located file: the plan index of the first located file of its shot, or -1 (also for
// that first file).
std::vector<long> ShotsOf(const JournalData &data, const Located &where)
{
    std::vector<long> shotOf(where.fileOf.size(), -1);
    std::unordered_map<long, long> first; // journal shot -> plan index
    for (std::size_t i = 0; i < where.fileOf.size(); ++i) {
        const long shot = data.files[where.fileOf[i]].shot;
        if (shot < 0)
            continue;
        const auto [it, fresh] = first.emplace(shot, static_cast<long>(i));
        if (!fresh)
            shotOf[i] = it->second;
    }
    return shotOf;
}

// The shots a pass sends the other way: back to their old names in a completion, on to their
// new names in a roll-back.
struct KeptShots
{
    std::vector<bool> back; // per journal file: its shot goes the other way
    // Per shot (journal): its first file's path under the names it keeps.
    std::vector<std::pair<long, std::string>> shots;
    std::vector<RenameFailure> files; // per located file of theirs: why it is not at its goal
};

// A pass leaves no shot in part: a shot one of whose files cannot reach its goal (its plan has
// a problem, or it was not found) goes the other way whole; the names it keeps are the ones
// the pass would have taken it from.
KeptShots KeepShotsWhole(const JournalData &data, Located &where, RecoveryDirection direction)
{
    const bool complete = direction == RecoveryDirection::Complete;
    KeptShots kept;
    kept.back.assign(data.files.size(), false);
    std::unordered_set<long> failing; // journal shots
    for (const RenameFailure &lost : where.lost)
        failing.insert(data.files[static_cast<std::size_t>(lost.boardIndex)].shot);
    std::vector<PlanProblem> problems(where.paths.size(), PlanProblem::ShotBlocked);
    const std::vector<long> shotOf = ShotsOf(data, where);
    if (std::any_of(shotOf.begin(), shotOf.end(), [](long s) { return s >= 0; })) {
        const RenamePlan plan = PlanNames(where.paths, where.names, {}, 0, shotOf);
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            const PlanProblem p = plan.entries[i].problem;
            if (p == PlanProblem::None || p == PlanProblem::Unchanged
                || p == PlanProblem::ListedTwice)
                continue;
            failing.insert(data.files[where.fileOf[i]].shot);
            problems[i] = p;
        }
    }
    failing.erase(-1);
    if (failing.empty())
        return kept;
    const auto path = [&](const JournalFile &f, bool oldName) {
        return data.folders[static_cast<std::size_t>(f.folder)].path
               + (oldName ? f.oldName : f.newName);
    };
    for (const long shot : failing)
        kept.shots.emplace_back(shot, path(data.files[static_cast<std::size_t>(shot)], complete));
    for (std::size_t i = 0; i < where.fileOf.size(); ++i) {
        const std::size_t k = where.fileOf[i];
        const JournalFile &f = data.files[k];
        if (!failing.count(f.shot))
            continue;
        kept.files.push_back({static_cast<long>(k), path(f, complete),
                              complete ? f.newName : f.oldName, problems[i], 0});
        where.names[i] = complete ? f.oldName : f.newName;
    }
    // Files of those shots that were not found are not at their goal either.
    for (std::size_t k = 0; k < data.files.size(); ++k)
        kept.back[k] = failing.count(data.files[k].shot) > 0;
    return kept;
}

// The batch's files that are at their new names after a completion: the whole batch, as undo
// needs it, whichever pass moved each file; but for the files in back.
JournalData Reached(const JournalData &data, const std::vector<RenameFailure> &failures,
                    std::vector<bool> failed)
{
    for (const RenameFailure &f : failures)
        failed[static_cast<std::size_t>(f.boardIndex)] = true;
    JournalData reached;
    reached.folders = data.folders;
    std::unordered_map<long, long> firstOfShot; // journal shot -> index in reached
    for (std::size_t k = 0; k < data.files.size(); ++k) {
        if (failed[k])
            continue;
        reached.files.push_back(data.files[k]);
        JournalFile &file = reached.files.back();
        file.temps.clear();
        if (file.shot >= 0) {
            const long here = static_cast<long>(reached.files.size()) - 1;
            file.shot = firstOfShot.try_emplace(file.shot, here).first->second;
        }
    }
    return reached;
}

RenameOutcome MoveAll(const JournalData &data, RecoveryDirection direction, Journal *journal,
                      const RenameCallbacks &callbacks, RunOptions options)
{
    RemoveClaims(data);
    const std::vector<Fd> folders = OpenFolders(data);
    Located where;
    const auto shared = SharedIdentities(data);
    const std::vector<bool> ambiguous = Ambiguous(data);
    for (std::size_t k = 0; k < data.files.size(); ++k) {
        const FileKey &key = data.files[k].key;
        if (ambiguous[k]) {
            const JournalFile &f = data.files[k];
            const std::string &folder = data.folders[static_cast<std::size_t>(f.folder)].path;
            where.lost.push_back({static_cast<long>(k), folder + f.oldName,
                                  direction == RecoveryDirection::Complete ? f.newName : f.oldName,
                                  PlanProblem::None, kAmbiguousError});
            continue;
        }
        LocateFile(data, k, folders, direction, shared.count(key.Identity()) > 0, where);
    }
    KeptShots kept = KeepShotsWhole(data, where, direction);
    // A shot one of whose files fails during the run goes the other way whole (RunPlan's
    // shots): back to its old names in a completion, on to its new names in a roll-back, also
    // its files that were at their goal before. A shot sent the other way when planned has
    // nowhere else to go.
    const bool complete = direction == RecoveryDirection::Complete;
    std::vector<long> shotOf = ShotsOf(data, where);
    for (std::size_t i = 0; i < shotOf.size(); ++i) {
        if (kept.back[where.fileOf[i]])
            shotOf[i] = -1;
    }
    RenamePlan plan = PlanNames(where.paths, where.names, {}, 0, shotOf);
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const JournalFile &f = data.files[where.fileOf[i]];
        plan.entries[i].back = data.folders[static_cast<std::size_t>(f.folder)].path
                               + (complete ? f.oldName : f.newName);
    }
    RenameOutcome outcome;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        if (!plan.entries[i].temp.empty() && journal
            && !journal->AddTemp(where.fileOf[i], FilePart(plan.entries[i].temp))) {
            outcome.journalError = errno != 0 ? errno : EIO;
            outcome.stopped = true;
            return outcome;
        }
    }
    const auto file = [&](long i) { return static_cast<long>(where.fileOf[i]); };
    RenameCallbacks mapped;
    mapped.progress = [&](long i, long handled) {
        return !callbacks.progress || callbacks.progress(file(i), handled);
    };
    mapped.askContinue = [&](const RenameFailure &failure) {
        RenameFailure f = failure;
        f.boardIndex = file(failure.boardIndex);
        return !callbacks.askContinue || callbacks.askContinue(f);
    };
    mapped.renamed = [&](long i, const std::string &path) {
        if (callbacks.renamed)
            callbacks.renamed(file(i), path);
    };
    options.journal = journal;
    outcome = RunPlan(plan, mapped, options);
    // A shot sent the other way when planned is split when one of its files did not get there,
    // or was found nowhere.
    std::unordered_set<long> splitShots;
    for (const RenameFailure &lost : where.lost)
        splitShots.insert(data.files[static_cast<std::size_t>(lost.boardIndex)].shot);
    for (RenameFailure &f : outcome.failures) {
        f.boardIndex = file(f.boardIndex);
        const auto k = static_cast<std::size_t>(f.boardIndex);
        if (kept.back[k])
            splitShots.insert(data.files[k].shot);
    }
    for (auto &[shot, path] : kept.shots)
        (splitShots.count(shot) ? outcome.shotsSplit : outcome.shotsKept)
            .push_back(std::move(path));
    std::sort(outcome.shotsKept.begin(), outcome.shotsKept.end());
    std::sort(outcome.shotsSplit.begin(), outcome.shotsSplit.end());
    for (RenameFailure &f : where.lost) {
        ++outcome.failed;
        outcome.failures.push_back(std::move(f));
    }
    const bool whole = !outcome.stopped && !outcome.interrupted;
    if (whole && !kept.files.empty()) {
        // The files of shots sent back did not reach their new names, wherever they are now.
        std::vector<bool> failed(data.files.size(), false);
        for (const RenameFailure &f : outcome.failures)
            failed[static_cast<std::size_t>(f.boardIndex)] = true;
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
            const std::size_t k = where.fileOf[i];
            if (!kept.back[k] || failed[k])
                continue;
            if (plan.entries[i].problem == PlanProblem::Unchanged)
                --outcome.unchanged;
            else
                --outcome.renamed;
        }
        for (RenameFailure &f : kept.files) {
            if (failed[static_cast<std::size_t>(f.boardIndex)])
                continue;
            ++outcome.failed;
            outcome.failures.push_back(std::move(f));
        }
    }
    outcome.done =
        complete && whole ? Reached(data, outcome.failures, std::move(kept.back)) : JournalData{};
    // A batch with files that could not be told apart is not resolved: its journal stays.
    outcome.journalKept = std::find(ambiguous.begin(), ambiguous.end(), true) != ambiguous.end();
    if (journal && !outcome.interrupted && !outcome.journalKept)
        journal->Remove();
    return outcome;
}

} // namespace

BatchState SurveyBatch(const JournalData &data)
{
    const std::vector<Fd> folders = OpenFolders(data);
    const std::vector<bool> ambiguous = Ambiguous(data);
    BatchState state;
    // Per shot (its first file): how many files it has, and whether one is not at its new name.
    std::unordered_map<long, std::pair<long, bool>> shots;
    for (std::size_t k = 0; k < data.files.size(); ++k) {
        const JournalFile &f = data.files[k];
        const bool stable = data.folders[static_cast<std::size_t>(f.folder)].stableIdentity;
        const int dirFd = folders[static_cast<std::size_t>(f.folder)].Get();
        const auto isAt = [&](const std::string &name) {
            const auto key = dirFd >= 0 ? StatAt(dirFd, name) : std::nullopt;
            return key && Matches(dirFd, name, *key, f.key, stable);
        };
        bool atNew = false;
        if (ambiguous[k] || dirFd < 0)
            ++state.unknown;
        else if ((atNew = isAt(f.newName)))
            ++state.atNew;
        else if (isAt(f.oldName))
            ++state.atOld;
        else if (std::any_of(f.temps.begin(), f.temps.end(), isAt))
            ++state.parked;
        else
            ++state.unknown;
        if (f.shot >= 0) {
            auto &[files, notDone] = shots[f.shot];
            ++files;
            notDone = notDone || !atNew;
        }
    }
    for (const auto &[first, shot] : shots) {
        if (shot.first > 1) {
            ++state.shots;
            state.shotsDone += shot.second ? 0 : 1;
        }
    }
    return state;
}

namespace {

std::optional<std::string> ReadJournalText(const std::string &path)
{
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.Valid() ? ReadWholeFile(fd.Get()) : std::nullopt;
}

// What a damaged journal still tells, after it was moved aside.
DamagedJournal Damaged(const std::string &path, const JournalRead &read)
{
    DamagedJournal d;
    const std::string kept = KeepJournalAside(path);
    d.keptAt = kept.empty() ? path : kept;
    d.files = static_cast<long>(read.data.files.size());
    for (const JournalFolder &folder : read.data.folders) {
        d.folders.push_back(folder.path);
        const Fd fd = OpenFolder(folder.path);
        if (!fd.Valid())
            continue;
        ReadFolder(fd.Get(), [&](const char *name, unsigned char) {
            if (NameFromTemporary(name))
                d.temporaryNames.push_back(folder.path + name);
        });
    }
    std::sort(d.temporaryNames.begin(), d.temporaryNames.end());
    return d;
}

} // namespace

JournalScan FindUnfinished(const std::string &stateFolder)
{
    JournalScan scan;
    for (const std::string &path : ListJournals(stateFolder)) {
        std::optional<Journal> journal = Journal::Open(path);
        if (!journal)
            continue; // a running batch holds it
        const auto text = ReadJournalText(path);
        const JournalRead read = text ? ReadJournal(*text) : JournalRead{};
        if (!read.Whole()) {
            journal.reset();
            scan.damaged.push_back(Damaged(path, read));
            continue;
        }
        if (read.data.files.empty()) {
            journal->Remove();
            continue;
        }
        UnfinishedRename u;
        u.journalPath = path;
        u.folder = read.data.folders.empty() ? std::string() : read.data.folders.front().path;
        for (const JournalFolder &f : read.data.folders)
            u.weakIdentity = u.weakIdentity || !f.stableIdentity;
        u.data = read.data;
        u.state = SurveyBatch(u.data);
        scan.unfinished.push_back(std::move(u));
    }
    return scan;
}

RenameOutcome Recover(const std::string &journalPath, RecoveryDirection direction,
                      const RenameCallbacks &callbacks, const RunOptions &options)
{
    std::optional<Journal> journal = Journal::Open(journalPath);
    const auto text = journal ? ReadJournalText(journalPath) : std::nullopt;
    const JournalRead read = text ? ReadJournal(*text) : JournalRead{};
    if (!read.Whole() || (read.wholeBytes < text->size() && !journal->CutTo(read.wholeBytes))) {
        RenameOutcome refused;
        refused.journalError = journal ? EINVAL : EBUSY;
        refused.stopped = true;
        return refused;
    }
    return MoveAll(read.data, direction, &*journal, callbacks, options);
}

RenameOutcome UndoRename(const JournalData &done, const RenameCallbacks &callbacks,
                         const RunOptions &options)
{
    std::optional<Journal> journal;
    if (!options.journalFolder.empty()) {
        journal = Journal::Create(options.journalFolder, done);
        if (!journal) {
            RenameOutcome refused;
            refused.journalError = errno != 0 ? errno : EIO;
            refused.stopped = true;
            return refused;
        }
    }
    return MoveAll(done, RecoveryDirection::RollBack, journal ? &*journal : nullptr, callbacks,
                   options);
}

} // namespace tavrelo
