#pragma once
// The pattern dialog of the rename command, with a live preview.
//
// Shows the explanation, a field with the proposed pattern and, below it, the first entries
// as "old → new" and one line counting the problems the plan would meet; OK is disabled while
// there are any. The preview plans the whole batch
// (the counts need it) against a listing of each folder taken once; typing restarts a short
// timer so a fast typist is not slowed by large boards.

#include "fs/renamefile.h"
#include "rename/plan.h"

#include <QDialog>
#include <QString>
#include <QTimer>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrelo {

// The count line: "Keine Konflikte", or the problems joined by ", ".
QString RenameProblemSummary(const PlanCounts &counts);

class RenameDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kPreviewRows = 5;
    static constexpr int kPreviewDelayMs = 120;

    // added: the file each path held when it was added (see PlanRename); may be empty.
    explicit RenameDialog(std::vector<std::string> paths, std::vector<FileIdentity> added = {},
                          QWidget *parent = nullptr);

    // The field as UTF-8 bytes.
    std::string Pattern() const;

    // Runs the dialog; the pattern, or empty when cancelled, closed or left empty.
    static std::string Ask(const std::vector<std::string> &paths, QWidget *parent,
                           const std::vector<FileIdentity> &added = {});

    QLineEdit *PatternField() const { return m_field; }
    QString PreviewText() const;
    QString ProblemText() const;

    // Plans now instead of after the typing pause. OK is enabled only for a plan without
    // problems (a file listed twice aside); the problem line says why.
    void UpdatePreview();
    QPushButton *OkButton() const { return m_ok; }

    // Plans first; refused while OK is disabled.
    void accept() override;

private:
    std::vector<std::string> m_paths;
    std::vector<FileIdentity> m_added;
    FolderProbe m_probe;
    QLineEdit *m_field;
    QLabel *m_preview;
    QLabel *m_problems;
    QPushButton *m_ok = nullptr;
    QTimer m_delay;
};

} // namespace tavrelo
