#include "renamedialog.h"

#include "base/paths.h"
#include "rename/pattern.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrelo {

namespace {

constexpr int kPreviewWidth = 460;

// For display only: invalid bytes become U+FFFD, control bytes their visible symbols, so a
// name with a line feed stays on its row.
QString ShowName(std::string_view bytes)
{
    QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QChar(0x2400 + c.unicode());
        else if (c.unicode() == 0x7F)
            c = QChar(0x2421);
    }
    return text;
}

QString Count(long n, const char *one, const char *many)
{
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(n == 1 ? one : many);
}

} // namespace

QString RenameProblemSummary(const PlanCounts &counts)
{
    QStringList parts;
    if (counts.duplicates > 0)
        parts << Count(counts.duplicates, "Name kommt doppelt vor", "Namen kommen doppelt vor");
    if (counts.exists > 0)
        parts << Count(counts.exists, "Ziel existiert bereits", "Ziele existieren bereits");
    if (counts.invalid > 0)
        parts << Count(counts.invalid, "ungültiger Name", "ungültige Namen");
    if (counts.listedTwice > 0)
        parts << Count(counts.listedTwice, "Datei ist doppelt aufgeführt",
                       "Dateien sind doppelt aufgeführt");
    if (counts.missing > 0)
        parts << Count(counts.missing, "Datei existiert nicht mehr",
                       "Dateien existieren nicht mehr");
    if (counts.replaced > 0)
        parts << Count(counts.replaced, "Datei wurde ersetzt", "Dateien wurden ersetzt");
    if (counts.notWritable > 0)
        parts << Count(counts.notWritable, "Datei in einem Ordner ohne Schreibrecht",
                       "Dateien in Ordnern ohne Schreibrecht");
    return parts.isEmpty() ? QStringLiteral("Keine Konflikte") : parts.join(QStringLiteral(", "));
}

RenameDialog::RenameDialog(std::vector<std::string> paths, std::vector<FileIdentity> added,
                           QWidget *parent)
    : QDialog(parent)
    , m_paths(std::move(paths))
    , m_added(std::move(added))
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

    m_field = new QLineEdit(
        QString::fromUtf8(kDefaultPattern.data(), static_cast<qsizetype>(kDefaultPattern.size())),
        this);
    m_field->setObjectName(QStringLiteral("pattern"));
    m_field->setAccessibleName(QStringLiteral("Muster der neuen Dateinamen"));
    m_field->setAccessibleDescription(message->text());
    m_field->selectAll();

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setMinimumWidth(kPreviewWidth);
    m_problems = new QLabel(this);
    m_problems->setObjectName(QStringLiteral("problems"));
    m_problems->setTextFormat(Qt::PlainText);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addWidget(m_field);
    layout->addWidget(m_preview);
    layout->addWidget(m_problems);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_delay.setSingleShot(true);
    m_delay.setInterval(kPreviewDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &RenameDialog::UpdatePreview);
    connect(m_field, &QLineEdit::textChanged, this, [this] { m_delay.start(); });
    UpdatePreview();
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
    m_delay.stop();
    const std::string pattern = Pattern();
    if (pattern.empty()) { // an empty answer does nothing
        m_preview->clear();
        m_problems->clear();
        m_ok->setEnabled(true);
        return;
    }
    const RenamePlan plan = PlanRename(m_paths, m_added, pattern, std::ref(m_probe));

    const QFontMetrics metrics(m_preview->font());
    QStringList rows;
    const std::size_t shown = std::min<std::size_t>(plan.entries.size(), kPreviewRows);
    for (std::size_t i = 0; i < shown; ++i) {
        const PlannedEntry &e = plan.entries[i];
        const QString row = ShowName(FilePart(e.from)) + QStringLiteral(" → ") + ShowName(e.name);
        rows << metrics.elidedText(row, Qt::ElideMiddle, kPreviewWidth);
    }
    if (plan.entries.size() > shown)
        rows << QStringLiteral("…");
    m_preview->setText(rows.join(QLatin1Char('\n')));
    m_problems->setText(RenameProblemSummary(plan.counts));
    // A file listed twice is renamed once and harms nothing; every other problem would fail.
    m_ok->setEnabled(plan.counts.problems() == plan.counts.listedTwice);
}

void RenameDialog::accept()
{
    UpdatePreview(); // the typing pause may not be over
    if (m_ok->isEnabled())
        QDialog::accept();
}

std::string RenameDialog::Ask(const std::vector<std::string> &paths, QWidget *parent,
                              const std::vector<FileIdentity> &added)
{
    RenameDialog dialog(paths, added, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.Pattern() : std::string();
}

} // namespace tavrelo
