/*
 * Turns a rename pattern into a live preview of old and new names and lets OK through only when
 * the plan has no problems. Build creates the widgets, ReadBoard copies the board into members,
 * and UpdatePreview plans from those copies and refreshes the labels, the removal buttons and OK.
 * Pressing a removal button changes the board, so the copies are read again before the next plan;
 * the indices in m_rows fit only the board they were planned from. The free functions turn a plan
 * or its counts into German text and removable entries without touching the dialog.
 */
#include "renamedialog.h"

#include "base/paths.h"
#include "rename/pattern.h"
#include "shotlisting.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrelo {

namespace {

// In pixels; both the label's minimum width and the limit at which a row is elided, so the two
// must stay equal.
constexpr int kPreviewWidth = 460;

// For display only: invalid bytes become U+FFFD, control bytes their visible symbols, so a
// name with a line feed stays on its row.
QString ShowName(std::string_view bytes)
{
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Each character is swapped for exactly one other, so the length stays the same. A line feed,
    // 0x0A, becomes 0x2400 + 0x0A = U+240A.
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return text;
}

// Both forms are UTF-8, since the German texts hold umlauts. Only 1 takes the singular; 0 takes
// the plural.
QString Count(long n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

// The kinds of problem the problems area resolves, each by taking the entries the plan marks
// with its problem off the board. A new kind is one more row here.
struct RemovableKind
{
    // Doubles as the button's object name, which is how rows and buttons find each other, so it
    // must be unique in the table.
    const char *id;
    PlanProblem problem;
    const char *action; // %1: how many entries go
    const char *hint;
};

// The order here is the order of the buttons, and a button's click handler keeps its index into
// this table.
constexpr RemovableKind kRemovable[] = {
    {"removeListedTwice", PlanProblem::ListedTwice,
     "Doppelte Einträge aus der Liste entfernen (%1)",
     "Behält den ersten Eintrag jeder Datei und nimmt die späteren aus der Liste; die Dateien "
     "bleiben unverändert."},
    {"removeHardLinks", PlanProblem::HardLink, "Weitere Namen aus der Liste entfernen (%1)",
     "Behält den ersten Namen jeder Datei in der Liste; die anderen Namen bleiben auf der "
     "Festplatte unverändert."},
    {"removeMissing", PlanProblem::Missing, "Fehlende Dateien aus der Liste entfernen (%1)",
     "Nimmt die Einträge der Dateien, die es nicht mehr gibt, aus der Liste."},
};

} // namespace

void ListedFiles::Remove(const std::vector<long> &boardIndices)
{
    // Back to front, because each erase shifts the entries behind it. For {1, 3}, index 3 goes
    // first and index 1 still means the same entry; the other way round, 3 would hit the former
    // entry 4. This needs ascending indices without duplicates, all within m_paths.
    for (auto it = boardIndices.rbegin(); it != boardIndices.rend(); ++it) {
        const auto at = static_cast<std::size_t>(*it);
        m_paths.erase(m_paths.begin() + static_cast<std::ptrdiff_t>(at));
        // The identities may be missing or fewer than the paths; where there are some, they must
        // shrink in step to stay aligned by index.
        if (at < m_added.size())
            m_added.erase(m_added.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

std::vector<RemovableProblem> RemovableProblems(const RenamePlan &plan)
{
    std::vector<RemovableProblem> rows;
    for (const RemovableKind &kind : kRemovable) {
        std::vector<long> entries;
        for (long i = 0; i < static_cast<long>(plan.entries.size()); ++i) {
            // A companion's problem takes its shot's entry off the board; a companion that is
            // also an entry of its own keeps its shot and loses that entry.
            const PlannedEntry &e = plan.entries[static_cast<std::size_t>(i)];
            // Example: entry 9 with shot 2 yields 2. If its firstListing is 5 and entry 5 has no
            // shot of its own, the result is 5 instead, and picture 2 stays on the board.
            long entry = e.shot >= 0 ? e.shot : i;
            if (e.shot >= 0 && e.firstListing >= 0
                && plan.entries[static_cast<std::size_t>(e.firstListing)].shot < 0)
                entry = e.firstListing;
            if (plan.entries[i].problem == kind.problem)
                entries.push_back(entry);
        }
        // Mapping companions to their shots can break the order and name one shot several times:
        // {4, 1, 4} becomes {1, 4}. Remove relies on ascending indices, and the count on the
        // button must not include an entry twice.
        std::sort(entries.begin(), entries.end());
        entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
        if (entries.empty())
            continue;
        // The braces are evaluated left to right, so the size is read for the text before the
        // vector is moved into the row. The id points at a string literal and stays valid for as
        // long as the row is kept.
        rows.push_back({kind.id, QString::fromUtf8(kind.action).arg(entries.size()),
                        QString::fromUtf8(kind.hint), std::move(entries)});
    }
    return rows;
}

QString CompanionCountText(const RenamePlan &plan)
{
    // Companions are entries of the plan too: 602 entries with 290 companions give 312 pictures.
    const long pictures = static_cast<long>(plan.entries.size()) - plan.companions;
    return Count(pictures, "Bild", "Bilder") + QStringLiteral(", dazu ")
           + Count(plan.companions, "Begleitdatei", "Begleitdateien");
}

QString SharedSidecarText(long count)
{
    return Count(count, "Begleitdatei gehört zu mehreren Bildern und bleibt unverändert",
                 "Begleitdateien gehören zu mehreren Bildern und bleiben unverändert");
}

QString RenameProblemSummary(const PlanCounts &counts)
{
    // Only counts above zero add a part, in this fixed order; with none left the text says that
    // there are no conflicts.
    QStringList parts;
    if (counts.duplicates > 0)
        parts << Count(counts.duplicates, "Name kommt doppelt vor", "Namen kommen doppelt vor");
    if (counts.exists > 0)
        parts << Count(counts.exists, "Ziel existiert bereits", "Ziele existieren bereits");
    if (counts.invalid > 0)
        parts << Count(counts.invalid, "ungültiger Name", "ungültige Namen");
    if (counts.listedTwice > 0)
        parts << Count(counts.listedTwice, "Eintrag ist doppelt", "Einträge sind doppelt");
    if (counts.hardLinks > 0) {
        // The kept name of each file is not in hardLinks, so it is added back. With 2 hard links
        // of 1 file the text speaks of 3 names; with 3 links of 2 files, of 5 names.
        const long names = counts.hardLinks + counts.hardLinkFiles;
        parts << (counts.hardLinkFiles == 1
                      ? QStringLiteral("%1 Namen derselben Datei (harter Link)").arg(names)
                      : QStringLiteral("%1 Namen von %2 Dateien (harte Links)")
                            .arg(names)
                            .arg(counts.hardLinkFiles));
    }
    if (counts.missing > 0)
        parts << Count(counts.missing, "Datei existiert nicht mehr",
                       "Dateien existieren nicht mehr");
    if (counts.replaced > 0)
        parts << Count(counts.replaced, "Datei wurde ersetzt", "Dateien wurden ersetzt");
    if (counts.notWritable > 0)
        parts << Count(counts.notWritable, "Datei in einem Ordner ohne Schreibrecht",
                       "Dateien in Ordnern ohne Schreibrecht");
    if (counts.shotBlocked > 0)
        parts << Count(counts.shotBlocked, "Datei bleibt mit ihrer Aufnahme unverändert",
                       "Dateien bleiben mit ihren Aufnahmen unverändert");
    return parts.isEmpty() ? QStringLiteral("Keine Konflikte") : parts.join(QStringLiteral(", "));
}

RenameDialog::RenameDialog(RenameBoard &board, QWidget *parent)
    : QDialog(parent)
    , m_board(board)
{
    Build();
}

// m_board refers to the object m_ownBoard holds. Members are initialised in declaration order, so
// m_ownBoard must stay declared before m_board in the class.
RenameDialog::RenameDialog(std::vector<std::string> paths, std::vector<FileIdentity> added,
                           QWidget *parent)
    : QDialog(parent)
    , m_ownBoard(std::make_unique<ListedFiles>(std::move(paths), std::move(added)))
    , m_board(*m_ownBoard)
{
    Build();
}

void RenameDialog::Build()
{
    setWindowTitle(QStringLiteral("Dateinamen ändern"));

    auto *message = new QLabel(QStringLiteral("Geben Sie an, wie die neuen Dateinamen aussehen "
                                              "sollen. Dabei werden folgende Texte ersetzt:\n"
                                              "$$ = Vergebene Nr. (2 stellig)\n"
                                              "$$$ = Vergebene Nr. (3 stellig)\n"
                                              "%END% = Dateiendung"),
                               this);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);

    // The proposed pattern is set before textChanged is connected, so it does not start the timer;
    // Build plans directly at its end.
    m_field = new QLineEdit(
        QString::fromUtf8(kDefaultPattern.data(), static_cast<qsizetype>(kDefaultPattern.size())),
        this);
    m_field->setObjectName(QStringLiteral("pattern"));
    m_field->setAccessibleName(QStringLiteral("Muster der neuen Dateinamen"));
    m_field->setAccessibleDescription(message->text());
    m_field->selectAll();

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    // File names are arbitrary text; automatic detection could take one for rich text and render
    // it as markup.
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setMinimumWidth(kPreviewWidth);
    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setTextFormat(Qt::PlainText);
    m_problems->setWordWrap(true);
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("problemsArea"));
    auto *rows = new QVBoxLayout(m_area);
    rows->setContentsMargins(0, 0, 0, 0);
    for (std::size_t k = 0; k < std::size(kRemovable); ++k) {
        auto *button = new QPushButton(m_area);
        button->setObjectName(QLatin1String(kRemovable[k].id));
        button->setAutoDefault(false); // Return stays with OK
        button->hide();
        // k is captured by value, because the loop variable is gone when the button is clicked.
        connect(button, &QPushButton::clicked, this, [this, k] { RemoveRow(k); });
        rows->addWidget(button);
        m_buttons.push_back(button);
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setDefault(true);
    // accept is virtual, so this call reaches the override below, which plans again before it
    // closes the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(m_field);
    layout->addWidget(m_preview);
    layout->addWidget(m_problems);
    layout->addWidget(m_area);
    layout->addWidget(buttons);
    // Keeps the dialog at its size hint, so it grows and shrinks as buttons and lines of text come
    // and go.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_delay.setSingleShot(true);
    m_delay.setInterval(kPreviewDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &RenameDialog::UpdatePreview);
    // Starting a running timer restarts it, so a plan is made only once typing has paused for the
    // whole interval.
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_delay.start(); });
    // The copies must be read before the first plan, and both steps need the widgets created
    // above.
    ReadBoard();
    UpdatePreview();
}

// Has to run after every change of the board. The lists are aligned by index, and the sidecar
// count is taken here because it depends on the board and not on the pattern.
void RenameDialog::ReadBoard()
{
    m_paths = m_board.Paths();
    m_added = m_board.Added();
    m_companions = m_board.CompanionsOf();
    m_sharedSidecars = SharedSidecarCount(m_paths, m_companions);
}

QList<QPushButton *> RenameDialog::RemoveButtons() const
{
    return QList<QPushButton *>(m_buttons.begin(), m_buttons.end());
}

QPushButton *RenameDialog::RemoveButton(const char *id) const
{
    for (QPushButton *button : m_buttons) {
        if (button->objectName() == QLatin1String(id))
            return button;
    }
    return nullptr;
}

void RenameDialog::RemoveRow(std::size_t kind)
{
    UpdatePreview(); // the rows of the pattern shown now, also before the typing pause ends
    const auto row = std::find_if(m_rows.begin(), m_rows.end(), [&](const RemovableProblem &r) {
        return std::string_view(r.id) == kRemovable[kind].id;
    });
    // The new plan may no longer meet this kind of problem; then there is nothing to take off.
    if (row == m_rows.end())
        return;
    // row points into m_rows, which stays untouched until UpdatePreview replaces it, so row must
    // not be used after that call.
    m_board.Remove(row->entries);
    ReadBoard();
    UpdatePreview();
}

void RenameDialog::ShowRows(std::vector<RemovableProblem> rows)
{
    m_rows = std::move(rows);
    // The buttons live as long as the dialog and are only relabelled, shown or hidden. That way a
    // button is not destroyed while its own click is being handled.
    for (QPushButton *button : m_buttons) {
        const auto row = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto &r) {
            return button->objectName() == QLatin1String(r.id);
        });
        if (row != m_rows.end()) {
            button->setText(row->action);
            button->setToolTip(row->hint);
        }
        button->setVisible(row != m_rows.end());
    }
}

std::string RenameDialog::Pattern() const
{
    return m_field->text().toUtf8().toStdString();
}

QString RenameDialog::PreviewText() const
{
    return m_preview->text();
}

QString RenameDialog::ProblemText() const
{
    return m_problems->text();
}

void RenameDialog::UpdatePreview()
{
    // Direct calls also end a pending pause, which would otherwise plan the same pattern a second
    // time.
    m_delay.stop();
    const std::string pattern = Pattern();
    if (pattern.empty()) { // an empty answer does nothing
        m_preview->clear();
        m_problems->clear();
        ShowRows({});
        // OK may close the dialog here; Ask then returns an empty string, just as it does after
        // Cancel.
        m_ok->setEnabled(true);
        return;
    }
    // Borrowed pointers, kept alive by m_companions during the call. Null ones are passed on too,
    // so that index i still belongs to path i.
    std::vector<const Companions *> companions;
    companions.reserve(m_companions.size());
    for (const auto &c : m_companions)
        companions.push_back(c.get());
    // std::ref passes the probe itself instead of a copy, so its state carries over from one plan
    // to the next.
    const RenamePlan plan = PlanShots(m_paths, m_added, companions, pattern, std::ref(m_probe));

    const QFontMetrics metrics(m_preview->font());
    QStringList rows;
    // The plan covers all entries, but only the first few are drawn: 12 entries give 5 rows and an
    // ellipsis row.
    const std::size_t shown = std::min<std::size_t>(plan.entries.size(), kPreviewRows);
    for (std::size_t i = 0; i < shown; ++i) {
        const PlannedEntry &e = plan.entries[i];
        const QString row = ShowName(FilePart(e.from)) + QStringLiteral(" → ") + ShowName(e.name);
        // Cutting in the middle keeps the start of the old name and the end of the new one, with
        // its extension, visible.
        rows << metrics.elidedText(row, Qt::ElideMiddle, kPreviewWidth);
    }
    if (plan.entries.size() > shown)
        rows << QStringLiteral("…");
    if (plan.companions > 0)
        rows << CompanionCountText(plan);
    if (m_sharedSidecars > 0)
        rows << SharedSidecarText(m_sharedSidecars);
    m_preview->setText(rows.join(QLatin1Char('\n')));
    // Without %END% a shot's files would all get one name: say why rather than count them.
    const bool sameNames = plan.companions > 0 && !PatternKeepsExtensions(pattern);
    m_problems->setText(
        sameNames ? QStringLiteral("Muster ohne %END%: Begleitdateien würden gleich heißen")
                  : RenameProblemSummary(plan.counts));
    ShowRows(RemovableProblems(plan));
    // sameNames is checked on its own, so OK stays disabled whenever that message is shown,
    // whatever the counts say.
    m_ok->setEnabled(plan.counts.problems() == 0 && !sameNames);
}

void RenameDialog::accept()
{
    UpdatePreview(); // the typing pause may not be over
    if (m_ok->isEnabled())
        QDialog::accept();
}

std::string RenameDialog::Ask(RenameBoard &board, QWidget *parent)
{
    RenameDialog dialog(board, parent);
    // The pattern is read from the field after exec returns, while the dialog still exists on the
    // stack.
    return dialog.exec() == QDialog::Accepted ? dialog.Pattern() : std::string();
}

std::string RenameDialog::Ask(const std::vector<std::string> &paths, QWidget *parent,
                              const std::vector<FileIdentity> &added)
{
    // The dialog gets its own copies, so entries removed in it leave the caller's lists as they
    // were.
    RenameDialog dialog(paths, added, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.Pattern() : std::string();
}

} // namespace tavrelo
