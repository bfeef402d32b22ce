#include "renametexts.h"

#include "base/paths.h"

#include <QStringList>

#include <cerrno>

namespace tavrelo {

namespace {

constexpr int kListedLines = 30;

QString Show(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString ProblemText(PlanProblem problem)
{
    switch (problem) {
    case PlanProblem::InvalidName:
        return QStringLiteral("Ungültiger Name");
    case PlanProblem::DuplicateTarget:
        return QStringLiteral("Name kommt doppelt vor");
    case PlanProblem::TargetExists:
        return QStringLiteral("Name existiert bereits");
    case PlanProblem::Missing:
        return QStringLiteral("Datei existiert nicht mehr");
    case PlanProblem::NotWritable:
        return QStringLiteral("Keine Berechtigung");
    case PlanProblem::ListedTwice:
        return QStringLiteral("Datei ist doppelt aufgeführt");
    case PlanProblem::Replaced:
        return QStringLiteral("Unter dem Namen liegt inzwischen eine andere Datei");
    case PlanProblem::None:
    case PlanProblem::Unchanged:
        break;
    }
    return QStringLiteral("Teil einer Gruppe, die nicht umbenannt werden konnte");
}

QString ErrnoText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Berechtigung");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Kein Speicherplatz");
    case ENOENT:
        return QStringLiteral("Datei existiert nicht mehr");
    case EROFS:
        return QStringLiteral("Nur lesbar");
    case EEXIST:
    case ENOTEMPTY:
        return QStringLiteral("Name existiert bereits");
    case kAmbiguousError:
        return QStringLiteral("Nicht eindeutig zuzuordnen: eine andere Datei hat dieselbe Größe, "
                              "Zeit und denselben Anfang und dasselbe Ende");
    case kChangedError:
        return QStringLiteral("Unter dem Namen liegt inzwischen eine andere Datei");
    case ENAMETOOLONG:
        return QStringLiteral("Name zu lang");
    case EBUSY:
        return QStringLiteral("Datei wird benutzt");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler");
    default:
        return QStringLiteral("Systemfehler %1").arg(error);
    }
}

// "heading:" and up to kListedLines lines, then how many more.
void AddList(QStringList &text, const QString &heading, const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    text << QString() << heading;
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), kListedLines); ++i)
        text << QStringLiteral("  ") + lines[i];
    if (lines.size() > kListedLines)
        text << QStringLiteral("  … und %1 weitere").arg(lines.size() - kListedLines);
}

} // namespace

QString RenameReason(const RenameFailure &failure)
{
    return failure.error != 0 ? ErrnoText(failure.error) : ProblemText(failure.problem);
}

QString RenameErrorQuestion(const RenameFailure &failure)
{
    std::string text = "Die Datei '";
    text += FilePart(failure.from);
    text += "' konnte nicht in '";
    text += failure.name;
    text += "' umbenannt werden. Eventuell existiert eine Datei mit dem Namen bereits. Wollen "
            "Sie trotzdem fortfahren?";
    return Show(text) + QStringLiteral("\nGrund: ") + RenameReason(failure);
}

QString RenameSummaryText(const RenameOutcome &outcome)
{
    QStringList text;
    if (outcome.journalError != 0) {
        text << QStringLiteral("Das Umbenennen wurde nicht begonnen: das Protokoll ließ sich "
                               "nicht sichern (%1).")
                    .arg(ErrnoText(outcome.journalError));
        return text.join(QLatin1Char('\n'));
    }
    QStringList left, links, failed;
    for (const std::string &path : outcome.leftUnderTemporaryName)
        left << Show(path);
    for (const std::string &path : outcome.extraLinks)
        links << Show(path);
    for (const RenameFailure &f : outcome.failures)
        failed << QStringLiteral("%1 → %2: %3")
                      .arg(Show(FilePart(f.from)), Show(f.name), RenameReason(f));
    if (left.isEmpty() && links.isEmpty() && failed.isEmpty())
        return {};
    text << QStringLiteral("%1 Dateien umbenannt, %2 nicht.")
                .arg(outcome.renamed)
                .arg(outcome.failed);
    AddList(text, QStringLiteral("Unter einem vorläufigen Namen geblieben:"), left);
    AddList(text, QStringLiteral("Mit einem zweiten Namen geblieben:"), links);
    AddList(text, QStringLiteral("Nicht umbenannt:"), failed);
    if (outcome.journalKept)
        text << QString()
             << QStringLiteral("Das Protokoll bleibt erhalten; beim nächsten Start wird erneut "
                               "gefragt.");
    return text.join(QLatin1Char('\n'));
}

QString DamagedJournalText(const DamagedJournal &damaged)
{
    QStringList text;
    text << QStringLiteral("Das Protokoll eines unterbrochenen Umbenennens ist beschädigt. Es "
                           "wurde nicht ausgeführt und aufbewahrt unter:")
         << QStringLiteral("  ") + Show(damaged.keptAt);
    QStringList folders, temporary;
    for (const std::string &folder : damaged.folders)
        folders << Show(folder);
    for (const std::string &path : damaged.temporaryNames)
        temporary << Show(path);
    if (folders.isEmpty()) {
        text << QStringLiteral("Welcher Ordner betroffen ist, lässt sich ihm nicht entnehmen.");
    } else {
        text << QStringLiteral("Lesbar sind darin noch %1 Dateien.").arg(damaged.files);
        AddList(text, QStringLiteral("Betroffene Ordner:"), folders);
        if (temporary.isEmpty())
            text << QString()
                 << QStringLiteral("Dort liegt keine Datei unter einem vorläufigen Namen.");
        AddList(text, QStringLiteral("Unter einem vorläufigen Namen liegen dort:"), temporary);
    }
    return text.join(QLatin1Char('\n'));
}

QString RecoveryQuestion(const UnfinishedRename &unfinished)
{
    QString text = QStringLiteral("Das Umbenennen von %1 Dateien in %2 wurde unterbrochen.")
                       .arg(unfinished.data.files.size())
                       .arg(Show(unfinished.folder));
    if (unfinished.weakIdentity)
        text += QStringLiteral("\nDie Dateien werden dort an Größe und Änderungszeit erkannt.");
    return text;
}

} // namespace tavrelo
