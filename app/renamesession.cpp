#include "renamesession.h"

#include "appstate.h"
#include "base/paths.h"
#include "board/history.h"
#include "boardview.h"
#include "dialogs.h"
#include "notice.h"
#include "progresswindow.h"
#include "rename/plan.h"
#include "rename/runner.h"
#include "renamedialog.h"

#include <QWidget>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tavrelo {

namespace {

// A finished rename as a step of the history. Its undo moves files, asks first and may fail in
// part, so the session does it (UndoLastRename) before the step is popped; on the list the
// step itself does nothing. It cannot be redone.
class RenameHistoryStep : public HistoryStep
{
public:
    explicit RenameHistoryStep(JournalData moved)
        : done(std::move(moved))
    {}
    void Undo(EntryList &) override {}
    void Redo(EntryList &) override {}
    bool CanRedo() const override { return false; }
    std::size_t Bytes() const override
    {
        std::size_t bytes = sizeof(*this);
        for (const JournalFile &file : done.files)
            bytes += sizeof(file) + file.oldName.capacity() + file.newName.capacity();
        return bytes;
    }

    JournalData done;
};

using BatchFile = RenameSession::BatchFile;

// The board entries and the cache entries of one pass's files, following them (see the header).
// The board does not change while a pass runs, so entries are bound by index.
class Follower
{
public:
    Follower(std::vector<BatchFile> files, EntryList &list)
        : m_files(std::move(files))
        , m_list(list)
        , m_bound(m_files.size())
        , m_companion(m_files.size(), {-1, 0})
    {
        m_at.reserve(m_files.size());
        for (const BatchFile &file : m_files)
            m_at.push_back(file.names.front());
        Bind();
    }

    // File k is at path now.
    void Moved(std::size_t k, const std::string &path)
    {
        if (k >= m_files.size())
            return;
        m_at[k] = path;
        for (const long e : m_bound[k])
            m_list[e].path = path;
        if (const auto [e, c] = m_companion[k]; e >= 0) {
            // Companions are shared and read-only: the entry takes a changed copy.
            auto companions = std::make_shared<Companions>(*m_list[e].companions);
            (*companions)[c].name = FilePart(path);
            m_list[e].companions = std::move(companions);
        }
    }

    // The files done lists are at their new names, also those no move was reported for (a
    // recovery finds some there already).
    void Settle(const JournalData &done)
    {
        if (done.files.empty())
            return;
        std::unordered_multimap<FileIdentity, std::size_t> byIdentity;
        for (std::size_t k = 0; k < m_files.size(); ++k)
            byIdentity.emplace(m_files[k].identity, k);
        for (const JournalFile &file : done.files) {
            const std::string &folder = done.folders[static_cast<std::size_t>(file.folder)].path;
            const auto [first, last] = byIdentity.equal_range(file.key.Identity());
            const auto it = std::find_if(first, last, [&](const auto &candidate) {
                return m_files[candidate.second].names.front() == folder + file.oldName;
            });
            if (it != last)
                Moved(it->second, folder + file.newName);
        }
    }

    // (where the cache has a file's thumbnail, where the file is now) for each file that moved.
    std::vector<std::pair<std::string, std::string>> CacheMoves() const
    {
        std::vector<std::pair<std::string, std::string>> moves;
        for (std::size_t k = 0; k < m_files.size(); ++k) {
            if (m_at[k] != m_files[k].names.front())
                moves.emplace_back(m_files[k].names.front(), m_at[k]);
        }
        return moves;
    }

private:
    // Each board entry to the files it is: listed under one of their names, and the same file
    // as far as identities tell. A name that may be either of two files binds to neither.
    void Bind()
    {
        std::unordered_multimap<std::string_view, std::size_t> listed;
        for (std::size_t k = 0; k < m_files.size(); ++k) {
            for (const std::string &name : m_files[k].names)
                listed.emplace(name, k);
        }
        std::vector<std::size_t> candidates;
        for (long e = 0; e < m_list.Size(); ++e) {
            const Entry &entry = m_list[e];
            candidates.clear();
            const auto [first, last] = listed.equal_range(entry.path);
            for (auto it = first; it != last; ++it) {
                const BatchFile &file = m_files[it->second];
                if (MayBeSameFile(entry.file, file.lasting ? file.identity : FileIdentity{}))
                    candidates.push_back(it->second);
            }
            const auto sameFile = [&](std::size_t k) {
                return m_files[k].identity == m_files[candidates.front()].identity;
            };
            if (std::all_of(candidates.begin(), candidates.end(), sameFile)) {
                for (const std::size_t k : candidates)
                    m_bound[k].push_back(e);
            }
            BindCompanions(e, listed);
        }
    }

    // The files of the pass that are the entry's companions: by name in its folder, pictures
    // also by identity; the first such file only.
    void BindCompanions(long e,
                        const std::unordered_multimap<std::string_view, std::size_t> &listed)
    {
        const Entry &entry = m_list[e];
        if (!entry.companions)
            return;
        const std::string folder = FolderPart(entry.path);
        for (std::size_t c = 0; c < entry.companions->size(); ++c) {
            const Companion &companion = (*entry.companions)[c];
            const auto [first, last] = listed.equal_range(folder + companion.name);
            for (auto it = first; it != last; ++it) {
                const BatchFile &file = m_files[it->second];
                if (companion.sidecar
                    || MayBeSameFile(companion.file,
                                     file.lasting ? file.identity : FileIdentity{})) {
                    m_companion[it->second] = {e, c};
                    break;
                }
            }
        }
    }

    std::vector<BatchFile> m_files;
    EntryList &m_list;
    std::vector<std::vector<long>> m_bound; // the board entries of each file
    // Per file: the entry and index of the companion it is, or -1.
    std::vector<std::pair<long, std::size_t>> m_companion;
    std::vector<std::string> m_at; // where each file is now
};

// The run's files, by board index: each listed where the board has it.
std::vector<BatchFile> FilesOf(const RenamePlan &plan)
{
    std::vector<BatchFile> files;
    files.reserve(plan.entries.size());
    for (const PlannedEntry &e : plan.entries) {
        const bool lasting =
            e.folder < 0 || plan.folders[static_cast<std::size_t>(e.folder)].stableIdentity;
        files.push_back({e.file.Identity(), lasting, {e.from}});
    }
    return files;
}

// A journal's files. A finished batch has them at their new names; a kill may have left each
// under any of its names, with its thumbnail still at the old one.
std::vector<BatchFile> FilesOf(const JournalData &data, bool interrupted)
{
    std::vector<BatchFile> files;
    files.reserve(data.files.size());
    for (const JournalFile &f : data.files) {
        const JournalFolder &folder = data.folders[static_cast<std::size_t>(f.folder)];
        BatchFile file{f.key.Identity(), folder.stableIdentity, {}};
        if (interrupted)
            file.names.push_back(folder.path + f.oldName);
        file.names.push_back(folder.path + f.newName);
        if (interrupted) {
            for (const std::string &temp : f.temps)
                file.names.push_back(folder.path + temp);
        }
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace

// The board as the pattern dialog sees it.
class RenameSession::Board : public RenameBoard
{
public:
    explicit Board(RenameSession &session)
        : m_session(session)
    {}
    std::vector<std::string> Paths() const override
    {
        std::vector<std::string> paths;
        paths.reserve(static_cast<std::size_t>(m_session.m_state.list.Size()));
        for (const Entry &entry : m_session.m_state.list)
            paths.push_back(entry.path);
        return paths;
    }
    std::vector<std::shared_ptr<const Companions>> CompanionsOf() const override
    {
        std::vector<std::shared_ptr<const Companions>> companions;
        companions.reserve(static_cast<std::size_t>(m_session.m_state.list.Size()));
        for (const Entry &entry : m_session.m_state.list)
            companions.push_back(entry.companions);
        return companions;
    }
    std::vector<const Companions *> CompanionPointers() const
    {
        std::vector<const Companions *> companions;
        companions.reserve(static_cast<std::size_t>(m_session.m_state.list.Size()));
        for (const Entry &entry : m_session.m_state.list)
            companions.push_back(entry.companions.get());
        return companions;
    }
    std::vector<FileIdentity> Added() const override
    {
        std::vector<FileIdentity> added;
        added.reserve(static_cast<std::size_t>(m_session.m_state.list.Size()));
        for (const Entry &entry : m_session.m_state.list)
            added.push_back(entry.file);
        return added;
    }
    void Remove(const std::vector<long> &boardIndices) override
    {
        m_session.RemoveEntries(boardIndices);
    }

private:
    RenameSession &m_session;
};

RenameSession::RenameSession(AppState &state, BoardView &board, Dialogs &dialogs, QWidget &window)
    : m_state(state)
    , m_board(board)
    , m_dialogs(dialogs)
    , m_window(window)
{}

long RenameSession::Perform(Pass pass)
{
    const long count = static_cast<long>(pass.files.size());
    Follower follow(std::move(pass.files), m_state.list);
    ProgressWindow progress(&m_window, m_state.progress, count,
                            QStringLiteral("Dateien umbenennen"));
    // "Abbrechen" stops at the end of the running cycle; the window paints on until then.
    progress.StayOpenAfterCancel();
    long stoppedAt = -1;
    RenameCallbacks callbacks;
    if (pass.kind == RenamePass::Rename) {
        callbacks.progress = [&](long index, long handled) {
            if (progress.Step(handled - 1))
                return true;
            stoppedAt = index;
            return false;
        };
        callbacks.askContinue = [&](const RenameFailure &failure) {
            if (m_dialogs.AskContinueAfterError(RenameErrorQuestion(failure)))
                return true;
            stoppedAt = failure.boardIndex;
            return false;
        };
    } else {
        callbacks.progress = [&](long, long handled) {
            progress.Step(handled);
            return true; // half an undo or recovery would leave the folder mixed
        };
    }
    callbacks.renamed = [&](long index, const std::string &path) {
        follow.Moved(static_cast<std::size_t>(index), path);
        m_board.viewport()->update();
    };
    RenameOutcome outcome = pass.run(callbacks);
    follow.Settle(outcome.done);
    // The desktop's thumbnails follow the files, so no one decodes them again.
    m_state.MoveCacheEntries(follow.CacheMoves());
    if (!outcome.done.files.empty()) {
        m_state.thumbs.Release(
            m_state.history.Push(std::make_unique<RenameHistoryStep>(std::move(outcome.done))));
    }
    progress.Close();
    if (!m_notice)
        m_notice = new Notice(&m_board);
    m_notice->Show(RenameDoneText(pass.kind, outcome));
    if (const QString summary = RenameSummaryText(outcome, pass.kind); !summary.isEmpty())
        m_dialogs.ShowRenameSummary(summary);
    m_board.viewport()->update();
    return stoppedAt;
}

void RenameSession::RemoveEntries(const std::vector<long> &boardIndices)
{
    m_state.thumbs.Release(m_state.history.Push(RemoveAt(m_state.list, boardIndices)));
    m_state.focus = std::min(m_state.focus, m_state.list.Size() - 1);
    m_board.UpdateLayout();
}

void RenameSession::RenameAll()
{
    EntryList &list = m_state.list;
    Board board(*this);
    const std::string pattern = m_dialogs.AskRenamePattern(board);
    if (pattern.empty())
        return;
    const RenamePlan plan =
        PlanShots(board.Paths(), board.Added(), board.CompanionPointers(), pattern);
    Pass pass{FilesOf(plan), RenamePass::Rename, [&plan](const RenameCallbacks &callbacks) {
                  RunOptions options;
                  options.journalFolder = StateFolder();
                  return RunPlan(plan, callbacks, options);
              }};
    long stoppedAt = Perform(std::move(pass));
    if (stoppedAt >= 0 && plan.entries[static_cast<std::size_t>(stoppedAt)].shot >= 0)
        stoppedAt = plan.entries[static_cast<std::size_t>(stoppedAt)].shot; // a companion's shot
    if (stoppedAt >= 0)
        list.SetCursor(stoppedAt);
    else
        list.EndPass();
    m_board.viewport()->update();
}

bool RenameSession::LastStepIsRename() const
{
    return dynamic_cast<const RenameHistoryStep *>(m_state.history.LastStep()) != nullptr;
}

bool RenameSession::UndoLastRename()
{
    const auto *step = dynamic_cast<const RenameHistoryStep *>(m_state.history.LastStep());
    if (!step)
        return true;
    if (!m_dialogs.AskUndoRename())
        return false;
    const JournalData &done = step->done;
    Perform({FilesOf(done, false), RenamePass::Undo, [&done](const RenameCallbacks &callbacks) {
                 RunOptions options;
                 options.journalFolder = StateFolder();
                 return UndoRename(done, callbacks, options);
             }});
    return true;
}

void RenameSession::RecoverUnfinished()
{
    const JournalScan scan = FindUnfinished(StateFolder());
    for (const DamagedJournal &damaged : scan.damaged)
        m_dialogs.ShowRenameSummary(DamagedJournalText(damaged));
    for (const UnfinishedRename &unfinished : scan.unfinished) {
        const Dialogs::Recovery answer = m_dialogs.AskRecovery(RecoveryQuestion(unfinished));
        if (answer == Dialogs::Recovery::Later)
            continue;
        Recover(unfinished, answer == Dialogs::Recovery::Complete ? RecoveryDirection::Complete
                                                                  : RecoveryDirection::RollBack);
    }
}

void RenameSession::Recover(const UnfinishedRename &unfinished, RecoveryDirection direction)
{
    const RenamePass kind =
        direction == RecoveryDirection::Complete ? RenamePass::Complete : RenamePass::RollBack;
    Perform({FilesOf(unfinished.data, true), kind, [&](const RenameCallbacks &callbacks) {
                 return tavrelo::Recover(unfinished.journalPath, direction, callbacks);
             }});
}

} // namespace tavrelo
