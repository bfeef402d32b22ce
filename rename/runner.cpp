#include "runner.h"

#include "base/paths.h"

#include <csignal>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace tavrelo {

namespace {

std::vector<JournalFolder> JournalFolders(const std::vector<PlanFolder> &folders)
{
    std::vector<JournalFolder> result;
    for (const PlanFolder &f : folders)
        result.push_back({f.path, f.key.Identity(), f.stableIdentity});
    return result;
}

} // namespace

std::vector<std::uint64_t> Fingerprints(const RenamePlan &plan)
{
    std::vector<std::uint64_t> prints(plan.entries.size(), 0);
    // Where inode numbers do not last, files are found again by size and time; only files
    // that share both with another file of the batch need their content's fingerprint.
    std::map<std::tuple<int, std::int64_t, std::int64_t>, std::vector<std::size_t>> alike;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry &e = plan.entries[i];
        if (e.folder >= 0 && !plan.folders[static_cast<std::size_t>(e.folder)].stableIdentity
            && e.file.Identity().Known())
            alike[{e.folder, e.file.size, e.file.mtimeNs}].push_back(i);
    }
    for (const auto &[key, entries] : alike) {
        if (entries.size() < 2)
            continue;
        const int dirFd = plan.folders[static_cast<std::size_t>(std::get<0>(key))].fd->Get();
        for (const std::size_t i : entries)
            prints[i] = ContentFingerprint(dirFd, FilePart(plan.entries[i].from));
    }
    return prints;
}

JournalData JournalOf(const RenamePlan &plan)
{
    return JournalOf(plan, Fingerprints(plan));
}

JournalData JournalOf(const RenamePlan &plan, const std::vector<std::uint64_t> &prints)
{
    JournalData data;
    data.folders = JournalFolders(plan.folders);
    data.files.reserve(plan.entries.size());
    // A shot's files point at the first of them in the journal.
    std::unordered_map<long, long> firstOfShot;
    for (const PlannedEntry &e : plan.entries) {
        if (e.shot >= 0)
            firstOfShot.emplace(e.shot, -1);
    }
    for (const PlanStep &step : plan.steps) {
        if (step.kind != StepKind::Move && step.kind != StepKind::Cycle)
            continue;
        for (std::size_t a = step.begin; a < step.end; ++a) {
            const long i = plan.order[a];
            const PlannedEntry &e = plan.entries[i];
            JournalFile file{e.folder, e.file, FilePart(e.from), e.name, {}};
            file.key.fingerprint = prints[i];
            if (!e.temp.empty())
                file.temps.push_back(FilePart(e.temp));
            if (const auto it = firstOfShot.find(e.shot >= 0 ? e.shot : i);
                it != firstOfShot.end()) {
                if (it->second < 0)
                    it->second = static_cast<long>(data.files.size());
                file.shot = it->second;
            }
            data.files.push_back(std::move(file));
        }
    }
    return data;
}

namespace {

// SIGTERM and SIGINT held back in this thread while it lives; pending ones arrive after.
class HeldSignals
{
public:
    explicit HeldSignals(bool hold)
        : m_hold(hold)
    {
        if (!m_hold)
            return;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~HeldSignals()
    {
        if (m_hold)
            pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

    bool Pending() const
    {
        if (!m_hold)
            return false;
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1;
    }

private:
    bool m_hold;
    sigset_t m_old;
};

// Forward's answer for a file whose shot failed: nothing was tried.
constexpr int kSkipped = -1;

// Where a file of a shot is, as far as this pass knows.
enum class At : char {
    Source, // where it was planned from (not tried, failed, or brought back by its cycle)
    Target, // at its target: moved there, or there from the start
    Back    // sent to its back name because its shot failed
};

class Runner
{
public:
    Runner(const RenamePlan &plan, const RenameCallbacks &callbacks, const RunOptions &options,
           Journal *journal, std::vector<std::uint64_t> prints)
        : m_plan(plan)
        , m_callbacks(callbacks)
        , m_options(options)
        , m_journal(journal)
        , m_prints(std::move(prints))
        , m_signals(options.holdSignals)
    {
        // A later listing of the same name follows its file; a hard link's other name stays.
        if (plan.counts.listedTwice > 0) {
            for (long i = 0; i < static_cast<long>(plan.entries.size()); ++i) {
                if (plan.entries[i].problem == PlanProblem::ListedTwice)
                    m_laterListings.emplace(plan.entries[i].firstListing, i);
            }
        }
        m_outcome.done.folders = JournalFolders(plan.folders);
        m_claimOnly.assign(plan.folders.size(), 0);
        if (plan.companions > 0) {
            for (long i = 0; i < static_cast<long>(plan.entries.size()); ++i) {
                if (const long main = plan.entries[i].shot; main >= 0) {
                    auto &members = m_shots[main];
                    if (members.empty())
                        members.push_back(main);
                    members.push_back(i);
                }
            }
            m_at.assign(plan.entries.size(), At::Source);
        }
    }

    // Once per runner: the outcome is moved out.
    RenameOutcome Run() &&
    {
        for (const PlanStep &step : m_plan.steps) {
            const long i = m_plan.order[step.begin];
            bool goOn = true;
            switch (step.kind) {
            case StepKind::Keep:
                goOn = Keep(i) && Progress(i);
                break;
            case StepKind::Fail:
                goOn = Fail(i, 0, true) && Progress(i);
                break;
            case StepKind::Follow:
                ++m_outcome.following;
                goOn = Progress(i);
                break;
            case StepKind::Move:
                goOn = Move(i) && Progress(i);
                break;
            case StepKind::Cycle:
                goOn = Cycle(step.begin, step.end);
                break;
            }
            if (m_outcome.interrupted)
                break;
            if (!goOn) {
                m_outcome.stopped = true;
                break;
            }
        }
        JoinDoneShots();
        return std::move(m_outcome);
    }

private:
    const PlannedEntry &Entry(long i) const { return m_plan.entries[i]; }

    // The done files of one shot point at the first of them, so that undo and its journal
    // know the shots too.
    void JoinDoneShots()
    {
        std::unordered_map<long, long> first; // main entry -> index in done
        auto &files = m_outcome.done.files;
        for (std::size_t k = 0; k < files.size(); ++k) {
            const long shot = ShotOf(m_doneEntry[k]);
            if (shot >= 0)
                files[k].shot = first.try_emplace(shot, static_cast<long>(k)).first->second;
        }
    }
    int FolderFd(long i) const
    {
        return m_plan.folders[static_cast<std::size_t>(Entry(i).folder)].fd->Get();
    }

    // The main entry of i's shot, or -1 when i is no file of a shot with companions.
    long ShotOf(long i) const
    {
        if (m_shots.empty())
            return -1;
        if (Entry(i).shot >= 0)
            return Entry(i).shot;
        return m_shots.count(i) ? i : -1;
    }

    // Rename towards entry i's target: nothing is tried for a file whose shot failed.
    int Forward(long i, const std::string &from, const std::string &to)
    {
        const long shot = ShotOf(i);
        return shot >= 0 && m_failedShots.count(shot) ? kSkipped : Rename(i, from, to);
    }

    // Moves entry i's file from path from to path to (both in its folder), after checking
    // that from still holds it. 0 when done, else the errno.
    int Rename(long i, const std::string &from, const std::string &to)
    {
        if (m_outcome.interrupted)
            return EINTR;
        const int dirFd = FolderFd(i);
        const std::string fromName = FilePart(from);
        const auto now = StatAt(dirFd, fromName);
        if (!now)
            return ENOENT;
        if (!(*now == Entry(i).file))
            return kChangedError;
        if (m_options.beforeMove)
            m_options.beforeMove(m_moves);
        RenameHooks hooks = m_options.hooks;
        hooks.beforeClaim = [&](const std::string &name) {
            if (m_journal)
                m_journal->AddClaim(FolderPart(to) + name);
            if (m_options.hooks.beforeClaim)
                m_options.hooks.beforeClaim(name);
        };
        // Where a move had to claim its name, the file system has neither a rename that never
        // replaces nor hard links: the next moves there claim at once, without asking the
        // file system twice more (through FUSE, a request each).
        char &claimOnly = m_claimOnly[static_cast<std::size_t>(Entry(i).folder)];
        const RenameResult result =
            RenameAt(dirFd, fromName, FilePart(to),
                     claimOnly && m_options.method == RenameMethod::Auto ? RenameMethod::Claim
                                                                         : m_options.method,
                     hooks);
        claimOnly = claimOnly || result.claimed;
        if (result.extraLink)
            m_outcome.extraLinks.push_back(to);
        if (result.error != 0)
            return result.error;
        ++m_moves;
        if (m_journal && m_moves % 256 == 0)
            m_journal->AddDone(m_moves);
        if (m_signals.Pending())
            m_outcome.interrupted = true;
        return 0;
    }

    void Renamed(long i, const std::string &path)
    {
        if (!m_callbacks.renamed)
            return;
        m_callbacks.renamed(i, path);
        const auto [first, last] = m_laterListings.equal_range(i);
        for (auto it = first; it != last; ++it)
            m_callbacks.renamed(it->second, path);
    }

    void Arrived(long i)
    {
        const PlannedEntry &e = Entry(i);
        if (!m_at.empty())
            m_at[static_cast<std::size_t>(i)] = At::Target;
        ++m_outcome.renamed;
        m_outcome.done.files.push_back({e.folder, e.file, FilePart(e.from), e.name, {}});
        m_outcome.done.files.back().key.fingerprint = m_prints[static_cast<std::size_t>(i)];
        m_doneEntry.push_back(i);
        Renamed(i, e.to);
    }

    bool Progress(long i)
    {
        ++m_handled;
        return !m_callbacks.progress || m_callbacks.progress(i, m_handled);
    }

    // Records entry i as failed; asks when ask is set, once per shot. A shot's first failure
    // takes back the files of the shot that moved. Returns whether to go on.
    bool Fail(long i, int error, bool ask)
    {
        ++m_outcome.failed;
        const PlannedEntry &e = Entry(i);
        m_outcome.failures.push_back({i, e.from, e.name, e.problem, error == kSkipped ? 0 : error});
        const RenameFailure failure = m_outcome.failures.back();
        if (const long shot = ShotOf(i); shot >= 0) {
            if (m_failedShots.insert(shot).second)
                TakeBackShot(shot);
            else
                ask = false; // asked for its first file
        }
        return !ask || !m_callbacks.askContinue || m_callbacks.askContinue(failure);
    }

    const std::string &Back(long i) const
    {
        return Entry(i).back.empty() ? Entry(i).from : Entry(i).back;
    }

    // An entry at its target from the start, unless its shot failed and took it back.
    bool Keep(long i)
    {
        if (!m_at.empty() && m_at[static_cast<std::size_t>(i)] == At::Back)
            return Fail(i, kSkipped, false);
        if (!m_at.empty())
            m_at[static_cast<std::size_t>(i)] = At::Target;
        ++m_outcome.unchanged;
        return true;
    }

    // The files of a failed shot go to their back names: those at their target, whether they
    // moved there or were there already, and those found elsewhere (recovery). A file whose
    // step has not come yet is counted by it.
    void TakeBackShot(long shot)
    {
        bool split = false;
        for (const long j : m_shots[shot]) {
            const PlannedEntry &e = Entry(j);
            const auto at = static_cast<std::size_t>(j);
            const bool atTarget = m_at[at] == At::Target;
            const std::string &now = atTarget ? e.to : e.from;
            if (now == Back(j))
                continue;
            if (Rename(j, now, Back(j)) != 0) {
                split = true; // its name was taken meanwhile, or the pass was interrupted
                continue;
            }
            Renamed(j, Back(j));
            if (atTarget) {
                if (e.from == e.to)
                    --m_outcome.unchanged;
                else
                    Left(j);
                ++m_outcome.failed;
                m_outcome.failures.push_back({j, e.from, e.name, e.problem, 0});
            }
            m_at[at] = At::Back;
        }
        (split ? m_outcome.shotsSplit : m_outcome.shotsKept).push_back(Back(shot));
    }

    // Rename, then the error question when it failed. Returns whether to go on.
    bool Move(long i)
    {
        const PlannedEntry &e = Entry(i);
        if (const int error = Forward(i, e.from, e.to); error != 0)
            return Fail(i, error, !m_outcome.interrupted);
        Arrived(i);
        return true;
    }

    // order[begin] parks; the others follow it in order; then the parked one takes its target.
    bool Cycle(std::size_t begin, std::size_t end)
    {
        const long parked = m_plan.order[begin];
        const PlannedEntry &p = Entry(parked);
        if (const int error = Forward(parked, p.from, p.temp); error != 0) {
            // Nothing moved: the rest is a plain chain now, whose first target stays taken
            // unless the parked file has gone.
            if (!(Fail(parked, error, true) && Progress(parked)))
                return false;
            for (std::size_t a = begin + 1; a < end; ++a) {
                const long i = m_plan.order[a];
                if (!(Move(i) && Progress(i)))
                    return false;
            }
            return true;
        }
        // The parked file is reported only where it ends up, never under its temporary name
        // unless it has to stay there.

        bool goOn = true; // a stop waits until the cycle is closed or undone
        std::size_t moved = begin + 1;
        int error = 0;
        for (; moved < end; ++moved) {
            const long i = m_plan.order[moved];
            if ((error = Forward(i, Entry(i).from, Entry(i).to)) != 0)
                break;
            Arrived(i);
            goOn = Progress(i) && goOn;
        }
        if (moved == end && (error = Forward(parked, p.temp, p.to)) == 0) {
            Arrived(parked);
            return Progress(parked) && goOn;
        }
        if (m_outcome.interrupted)
            return false; // the journal says where each file is
        return UndoCycle(begin, end, moved, error, goOn);
    }

    // Takes back entry i's arrival at its target.
    void Left(long i)
    {
        if (!m_at.empty())
            m_at[static_cast<std::size_t>(i)] = At::Source;
        --m_outcome.renamed;
        auto &files = m_outcome.done.files;
        for (auto it = files.rbegin(); it != files.rend(); ++it) {
            if (it->key == Entry(i).file) {
                const auto at = std::next(it).base();
                m_doneEntry.erase(m_doneEntry.begin() + (at - files.begin()));
                files.erase(at);
                break;
            }
        }
    }

    // A rename inside the cycle [begin, end) failed at failedAt (end: the parked file's last
    // move) with error. Each moved file goes back to its own name, the last moved first; then
    // the parked file back to its name, or on to its target if that has become free. Every
    // entry that did not reach its target is recorded; the cycle asks once, for the cause.
    bool UndoCycle(std::size_t begin, std::size_t end, std::size_t failedAt, int error, bool goOn)
    {
        const long parked = m_plan.order[begin];
        const PlannedEntry &p = Entry(parked);
        std::size_t undone = failedAt;
        while (undone > begin + 1) {
            const long i = m_plan.order[undone - 1];
            if (Rename(i, Entry(i).to, Entry(i).from) != 0)
                break;
            Left(i);
            Renamed(i, Entry(i).from);
            --undone;
        }
        bool parkedAtTarget = false;
        if (Rename(parked, p.temp, p.from) == 0) {
            // back where the board has it
        } else if (Forward(parked, p.temp, p.to) == 0) {
            Arrived(parked);
            parkedAtTarget = true;
        } else {
            m_outcome.leftUnderTemporaryName.push_back(p.temp);
            Renamed(parked, p.temp);
        }

        // [begin + 1, undone) stayed renamed when an undo failed; [undone, failedAt) went back;
        // (failedAt, end) were never tried.
        std::vector<std::pair<long, int>> failed;
        if (failedAt < end)
            failed.emplace_back(m_plan.order[failedAt], error);
        if (!parkedAtTarget)
            failed.emplace_back(parked, failedAt < end ? 0 : error);
        for (std::size_t a = undone; a < end; ++a) {
            if (a != failedAt)
                failed.emplace_back(m_plan.order[a], 0);
        }
        bool asked = !goOn; // cancelled meanwhile: no questions after the cancel
        for (const auto &[i, cause] : failed) {
            if (!Fail(i, cause, !asked))
                goOn = false;
            asked = true;
        }
        if (!goOn)
            return false;
        // Progress for the entries not counted yet: the parked one and those never tried.
        goOn = Progress(parked);
        for (std::size_t a = failedAt; a < end; ++a)
            goOn = Progress(m_plan.order[a]) && goOn;
        return goOn;
    }

    const RenamePlan &m_plan;
    const RenameCallbacks &m_callbacks;
    const RunOptions &m_options;
    Journal *m_journal;
    std::vector<std::uint64_t> m_prints; // by entry index
    HeldSignals m_signals;
    std::unordered_multimap<long, long> m_laterListings;
    std::unordered_map<long, std::vector<long>> m_shots; // main entry -> it and its companions
    std::unordered_set<long> m_failedShots;
    std::vector<At> m_at;          // per entry, when there are shots
    std::vector<long> m_doneEntry; // per file of m_outcome.done: its entry
    std::vector<char> m_claimOnly; // per folder: its moves go straight to a claim
    RenameOutcome m_outcome;
    long m_handled = 0;
    long m_moves = 0;
};

} // namespace

RenameOutcome RunPlan(const RenamePlan &plan, const RenameCallbacks &callbacks,
                      const RunOptions &options)
{
    std::optional<Journal> own;
    Journal *journal = options.journal;
    std::vector<std::uint64_t> prints = Fingerprints(plan);
    if (!journal && !options.journalFolder.empty() && plan.counts.moves > 0) {
        own = Journal::Create(options.journalFolder, JournalOf(plan, prints));
        if (!own) {
            RenameOutcome refused;
            refused.journalError = errno != 0 ? errno : EIO;
            refused.stopped = true;
            return refused;
        }
        journal = &*own;
    }
    RenameOutcome outcome = Runner(plan, callbacks, options, journal, std::move(prints)).Run();
    if (own && !outcome.interrupted) // a journal that was handed in is its giver's to end
        own->Remove();
    return outcome;
}

} // namespace tavrelo
