#pragma once
// The pattern dialog of the rename command, with a live preview.
//
// Shows the explanation, a field with the proposed pattern and, below it, the first entries
// as "old → new" (with a count of the shots' companions, and of the sidecars that several
// pictures could claim and that stay unchanged) and one line counting the problems the plan
// would meet; OK is disabled while there are any. The preview plans the whole batch
// (the counts need it) against a listing of each folder taken once; typing restarts a short
// timer so a fast typist is not slowed by large boards.
//
// The problems area under the count line has one button per kind of problem that taking
// entries off the board resolves (entries listed twice, other names of a hard-linked file,
// files that no longer exist; see RemovableProblems). Each press is one undo step on the
// board; the preview is planned again and the dialog stays open.

#include "fs/renamefile.h"
#include "rename/plan.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrelo {

// The board as the rename dialog works on it: the files it lists now, in board order, and the
// entries taken off it from the problems area.
class RenameBoard
{
public:
    virtual ~RenameBoard() = default;
    virtual std::vector<std::string> Paths() const = 0;
    // The file each path held when it was added (see PlanRename); may be empty.
    virtual std::vector<FileIdentity> Added() const = 0;
    // The companions each path's file carries (see PlanShots); empty or null: none.
    virtual std::vector<std::shared_ptr<const Companions>> CompanionsOf() const { return {}; }
    // Takes the entries at boardIndices (ascending) off the board as one undo step.
    virtual void Remove(const std::vector<long> &boardIndices) = 0;
};

// Paths alone, for a dialog without a board: Remove forgets them.
class ListedFiles : public RenameBoard
{
public:
    ListedFiles(std::vector<std::string> paths, std::vector<FileIdentity> added)
        : m_paths(std::move(paths))
        , m_added(std::move(added))
    {}
    std::vector<std::string> Paths() const override { return m_paths; }
    std::vector<FileIdentity> Added() const override { return m_added; }
    void Remove(const std::vector<long> &boardIndices) override;

private:
    std::vector<std::string> m_paths;
    std::vector<FileIdentity> m_added;
};

// A row of the problems area: a kind of problem that taking entries off the board resolves.
struct RemovableProblem
{
    const char *id;            // the button's object name
    QString action;            // the button's text, with the count
    QString hint;              // its tool tip
    std::vector<long> entries; // the board indices it takes off, ascending
};
// The rows for plan, in a fixed order; kinds that plan does not meet have no row.
std::vector<RemovableProblem> RemovableProblems(const RenamePlan &plan);

// The preview's line for a plan with companions: "312 Bilder, dazu 290 Begleitdateien".
QString CompanionCountText(const RenamePlan &plan);
// The preview's last line when sidecars stay unchanged because several pictures could claim
// them: "1 Begleitdatei gehört zu mehreren Bildern und bleibt unverändert". Informational.
QString SharedSidecarText(long count);
// The count line: "Keine Konflikte", or the problems joined by ", ".
QString RenameProblemSummary(const PlanCounts &counts);

class RenameDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kPreviewRows = 5;
    static constexpr int kPreviewDelayMs = 120;

    // board: not owned; it outlives the dialog.
    explicit RenameDialog(RenameBoard &board, QWidget *parent = nullptr);
    // added: the file each path held when it was added (see PlanRename); may be empty.
    explicit RenameDialog(std::vector<std::string> paths, std::vector<FileIdentity> added = {},
                          QWidget *parent = nullptr);

    // The field as UTF-8 bytes.
    std::string Pattern() const;

    // Runs the dialog; the pattern, or empty when cancelled, closed or left empty.
    static std::string Ask(RenameBoard &board, QWidget *parent);
    static std::string Ask(const std::vector<std::string> &paths, QWidget *parent,
                           const std::vector<FileIdentity> &added = {});

    QLineEdit *PatternField() const { return m_field; }
    QString PreviewText() const;
    QString ProblemText() const;
    // The problems area's buttons, in order; hidden ones have no problem to resolve now.
    QList<QPushButton *> RemoveButtons() const;
    QPushButton *RemoveButton(const char *id) const;

    // Plans now instead of after the typing pause. OK is enabled only for a plan without
    // problems; the problem line says why, the problems area offers what resolves them.
    void UpdatePreview();
    QPushButton *OkButton() const { return m_ok; }

    // Plans first; refused while OK is disabled.
    void accept() override;

private:
    void Build();
    void ReadBoard();
    void RemoveRow(std::size_t row);
    void ShowRows(std::vector<RemovableProblem> rows);

    std::unique_ptr<ListedFiles> m_ownBoard;
    RenameBoard &m_board;
    std::vector<std::string> m_paths;
    std::vector<FileIdentity> m_added;
    std::vector<std::shared_ptr<const Companions>> m_companions;
    long m_sharedSidecars = 0; // SharedSidecarCount of the board as read
    FolderProbe m_probe;
    QLineEdit *m_field;
    QLabel *m_preview;
    QLabel *m_problems;
    QWidget *m_area;                      // the problems area
    std::vector<QPushButton *> m_buttons; // one per row, reused
    std::vector<RemovableProblem> m_rows;
    QPushButton *m_ok = nullptr;
    QTimer m_delay;
};

} // namespace tavrelo
