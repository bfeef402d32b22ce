#include "runner.h"

#include <unordered_map>

namespace tavrelo {

namespace {

class Runner
{
public:
    Runner(const RenamePlan &plan, const RenameCallbacks &callbacks, RenameMethod method)
        : m_plan(plan)
        , m_callbacks(callbacks)
        , m_method(method)
    {
        if (plan.counts.listedTwice > 0) {
            for (long i = 0; i < static_cast<long>(plan.entries.size()); ++i) {
                if (plan.entries[i].problem == PlanProblem::ListedTwice)
                    m_laterListings.emplace(plan.entries[i].firstListing, i);
            }
        }
    }

    RenameOutcome Run()
    {
        for (const PlanStep &step : m_plan.steps) {
            const long i = m_plan.order[step.begin];
            bool goOn = true;
            switch (step.kind) {
            case StepKind::Keep:
                ++m_outcome.unchanged;
                goOn = Progress(i);
                break;
            case StepKind::Fail:
                goOn = Ask(i, 0) && Progress(i);
                break;
            case StepKind::Move:
                goOn = Move(i) && Progress(i);
                break;
            case StepKind::Cycle:
                goOn = Cycle(step.begin, step.end);
                break;
            }
            if (!goOn) {
                m_outcome.stopped = true;
                break;
            }
        }
        return m_outcome;
    }

private:
    const PlannedEntry &Entry(long i) const { return m_plan.entries[i]; }

    // 0 when done, else the errno.
    int Rename(const std::string &from, const std::string &to)
    {
        return RenameNoReplace(from, to, m_method);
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

    bool Progress(long i)
    {
        ++m_handled;
        return !m_callbacks.progress || m_callbacks.progress(i, m_handled);
    }

    bool Ask(long i, int error)
    {
        ++m_outcome.failed;
        const PlannedEntry &e = Entry(i);
        return !m_callbacks.askContinue
               || m_callbacks.askContinue({i, e.from, e.name, e.problem, error});
    }

    // Rename, then the error question when it failed. Returns whether to go on.
    bool Move(long i)
    {
        const PlannedEntry &e = Entry(i);
        if (const int error = Rename(e.from, e.to); error != 0)
            return Ask(i, error);
        ++m_outcome.renamed;
        Renamed(i, e.to);
        return true;
    }

    // order[begin] parks; the others follow it in order; then the parked one takes its target.
    bool Cycle(std::size_t begin, std::size_t end)
    {
        const long parked = m_plan.order[begin];
        const PlannedEntry &p = Entry(parked);
        if (const int error = Rename(p.from, p.temp); error != 0) {
            // Nothing moved: the rest is a plain chain now, whose first target stays taken
            // unless the parked file has gone.
            if (!(Ask(parked, error) && Progress(parked)))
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
            if ((error = Rename(Entry(i).from, Entry(i).to)) != 0)
                break;
            ++m_outcome.renamed;
            Renamed(i, Entry(i).to);
            goOn = Progress(i) && goOn;
        }
        if (moved == end && (error = Rename(p.temp, p.to)) == 0) {
            ++m_outcome.renamed;
            Renamed(parked, p.to);
            return Progress(parked) && goOn;
        }
        return UndoCycle(begin, end, moved, error, goOn);
    }

    // A rename inside the cycle [begin, end) failed at failedAt (end: the parked file's last
    // move) with error. Each moved file goes back to its own name, the last moved first; then
    // the parked file back to its name, or on to its target if that has become free. Every
    // entry that did not reach its target is reported, the cause first.
    bool UndoCycle(std::size_t begin, std::size_t end, std::size_t failedAt, int error, bool goOn)
    {
        const long parked = m_plan.order[begin];
        const PlannedEntry &p = Entry(parked);
        std::size_t undone = failedAt;
        while (undone > begin + 1) {
            const long i = m_plan.order[undone - 1];
            if (Rename(Entry(i).to, Entry(i).from) != 0)
                break;
            --m_outcome.renamed;
            Renamed(i, Entry(i).from);
            --undone;
        }
        bool parkedAtTarget = false;
        if (Rename(p.temp, p.from) == 0) {
            // back where the board has it
        } else if (Rename(p.temp, p.to) == 0) {
            ++m_outcome.renamed;
            Renamed(parked, p.to);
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
        if (!goOn)
            return false; // cancelled meanwhile: no questions after the cancel
        for (const auto &[i, cause] : failed) {
            if (!Ask(i, cause))
                return false;
        }
        // Progress for the entries not counted yet: the parked one and those never tried.
        goOn = Progress(parked);
        for (std::size_t a = failedAt; a < end; ++a)
            goOn = Progress(m_plan.order[a]) && goOn;
        return goOn;
    }

    const RenamePlan &m_plan;
    const RenameCallbacks &m_callbacks;
    const RenameMethod m_method;
    std::unordered_multimap<long, long> m_laterListings;
    RenameOutcome m_outcome;
    long m_handled = 0;
};

} // namespace

RenameOutcome RunPlan(const RenamePlan &plan, const RenameCallbacks &callbacks, RenameMethod method)
{
    return Runner(plan, callbacks, method).Run();
}

} // namespace tavrelo
