/*
 * Turns the data a rename leaves behind (plan problems, errno values, outcomes, journals) into the
 * German texts shown to the user. The error question and the lines of the summary both take their
 * reasons from RenameReason, while a journal that could not be saved goes to ErrnoText directly.
 * The longer texts are gathered as a QStringList and joined with line breaks at the end, with
 * their lists added by AddList. File names arrive as raw bytes and become text in Show. The
 * functions share no state and can be called in any order.
 */
#include "renametexts.h"

#include "base/paths.h"

#include <QStringList>

#include <cerrno>

namespace tavrelo {

namespace {

// Limits each list by itself, not the whole text: a summary with two long lists can show 60 such
// lines.
constexpr int kListedLines = 30;

// For display only: bytes that are not valid UTF-8 are replaced, so the result must not be turned
// back into a path. The length is passed along, so a null byte does not end the text early.
QString Show(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// There is no default, so a compiler that checks switches over enums can point at a problem added
// without a text. None and Unchanged break out to the last text: a failure with neither an errno
// nor a problem of its own is put down to its group.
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
        return QStringLiteral("Eintrag ist doppelt");
    case PlanProblem::HardLink:
        return QStringLiteral("Weiterer Name derselben Datei (harter Link)");
    case PlanProblem::Replaced:
        return QStringLiteral("Unter dem Namen liegt inzwischen eine andere Datei");
    case PlanProblem::ShotBlocked:
        return QStringLiteral("Eine andere Datei derselben Aufnahme kann nicht umbenannt werden");
    case PlanProblem::None:
    case PlanProblem::Unchanged:
        break;
    }
    return QStringLiteral("Teil einer Gruppe, die nicht umbenannt werden konnte");
}

// Values that mean the same to the user share a text, such as EACCES and EPERM. The rest keep
// their number, so 22 reads "Systemfehler 22".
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
    // This code and kChangedError share the switch with the errno values, so they must differ from
    // those listed here; a clash would be a duplicate case and not compile.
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
    // An empty list leaves out its heading too, so callers can pass a list without checking it
    // first.
    if (lines.isEmpty())
        return;
    // The empty string becomes a blank line before the heading once the lines are joined.
    text << QString() << heading;
    for (qsizetype i = 0; i < std::min<qsizetype>(lines.size(), kListedLines); ++i)
        text << QStringLiteral("  ") + lines[i];
    // 35 lines give the first 30 and "… und 5 weitere"; exactly 30 give no such line.
    if (lines.size() > kListedLines)
        text << QStringLiteral("  … und %1 weitere").arg(lines.size() - kListedLines);
}

// "2 Dateien bekommen", "1 Datei bekommt".
QString FilesGet(long n)
{
    // The verb changes with the number, so the phrase is chosen as a whole; 0 takes the plural.
    return n == 1 ? QStringLiteral("1 Datei bekommt")
                  : QStringLiteral("%1 Dateien bekommen").arg(n);
}

QString FileCount(long n)
{
    return n == 1 ? QStringLiteral("1 Datei") : QStringLiteral("%1 Dateien").arg(n);
}

} // namespace

QString RenameReason(const RenameFailure &failure)
{
    // An errno takes precedence: the plan's problem is looked at only when error is 0.
    return failure.error != 0 ? ErrnoText(failure.error) : ProblemText(failure.problem);
}

QString RenameErrorQuestion(const RenameFailure &failure)
{
    // Joined as bytes and decoded once by Show, not filled in through arg, so a file name
    // containing "%1" comes out unchanged.
    std::string text = "Die Datei '";
    text += FilePart(failure.from);
    text += "' konnte nicht in '";
    text += failure.name;
    text += "' umbenannt werden. Eventuell existiert eine Datei mit dem Namen bereits. Wollen "
            "Sie trotzdem fortfahren?";
    return Show(text) + QStringLiteral("\nGrund: ") + RenameReason(failure);
}

// A journal that could not be saved ends the text early, as nothing was begun. Otherwise the five
// lists are filled first, and they decide whether there is a text at all; the counts appear only
// in its first line. The pass affects just the wording about shots, since an undo or a rollback
// moves files from their new names to the old ones.
QString RenameSummaryText(const RenameOutcome &outcome, RenamePass pass)
{
    QStringList text;
    if (outcome.journalError != 0) {
        text << QStringLiteral("Das Umbenennen wurde nicht begonnen: das Protokoll ließ sich "
                               "nicht sichern (%1).")
                    .arg(ErrnoText(outcome.journalError));
        return text.join(QLatin1Char('\n'));
    }
    QStringList left, links, failed, kept, split;
    // Shown with the whole path, like the extra links; the other lists give file names without
    // their folder.
    for (const std::string &path : outcome.leftUnderTemporaryName)
        left << Show(path);
    for (const std::string &path : outcome.shotsKept)
        kept << Show(FilePart(path));
    for (const std::string &path : outcome.shotsSplit)
        split << Show(FilePart(path));
    for (const std::string &path : outcome.extraLinks)
        links << Show(path);
    // arg with three strings fills the places in one go. Chained calls would search the inserted
    // file name again and replace a "%2" that is part of it.
    for (const RenameFailure &f : outcome.failures)
        failed << QStringLiteral("%1 → %2: %3")
                      .arg(Show(FilePart(f.from)), Show(f.name), RenameReason(f));
    // Has to come before the line with the counts, which is added unconditionally: the empty
    // result is how the caller learns that there is nothing to show.
    if (left.isEmpty() && links.isEmpty() && failed.isEmpty() && kept.isEmpty() && split.isEmpty())
        return {};
    text << QStringLiteral("%1 Dateien umbenannt, %2 nicht.")
                .arg(outcome.renamed)
                .arg(outcome.failed);
    AddList(text, QStringLiteral("Unter einem vorläufigen Namen geblieben:"), left);
    AddList(text, QStringLiteral("Mit einem zweiten Namen geblieben:"), links);
    // Undoing, a shot that cannot go back whole keeps its new names.
    const bool back = pass == RenamePass::Undo || pass == RenamePass::RollBack;
    AddList(text,
            back ? QStringLiteral("Aufnahmen mit allen Dateien beim neuen Namen geblieben, weil "
                                  "eine ihrer Dateien ihren alten Namen nicht zurückbekommen "
                                  "konnte:")
                 : QStringLiteral("Aufnahmen mit allen Dateien beim alten Namen geblieben, weil "
                                  "eine ihrer Dateien nicht umbenannt werden konnte:"),
            kept);
    // Here the step that failed is the way back, so the name it was heading for swaps too: the old
    // name in a run, the new one in an undo.
    AddList(text,
            back ? QStringLiteral("Aufnahmen nur zum Teil rückgängig gemacht, weil eine ihrer "
                                  "Dateien nicht wieder zum neuen Namen konnte:")
                 : QStringLiteral("Aufnahmen nur zum Teil umbenannt, weil eine ihrer Dateien "
                                  "nicht zurück konnte:"),
            split);
    AddList(text, QStringLiteral("Nicht umbenannt:"), failed);
    if (outcome.journalKept)
        text << QString()
             << QStringLiteral("Das Protokoll bleibt erhalten; beim nächsten Start wird erneut "
                               "gefragt.");
    return text.join(QLatin1Char('\n'));
}

// Without a readable folder the text ends after saying so; the file count and the temporary names
// are used only when there is at least one folder.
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
        // AddList adds nothing for an empty list, so exactly one of the two appears: this sentence
        // or the list of temporary names.
        if (temporary.isEmpty())
            text << QString()
                 << QStringLiteral("Dort liegt keine Datei unter einem vorläufigen Namen.");
        AddList(text, QStringLiteral("Unter einem vorläufigen Namen liegen dort:"), temporary);
    }
    return text.join(QLatin1Char('\n'));
}

// The line grows from left to right. A run with 10 renamed, 2 failed and 3 unchanged files that
// was then stopped reads "10 Dateien umbenannt, 2 nicht, 3 behalten ihren Namen, dann
// abgebrochen".
QString RenameDoneText(RenamePass pass, const RenameOutcome &outcome)
{
    // The same condition makes RenameSummaryText report the journal, so the two texts agree.
    if (outcome.journalError != 0)
        return QStringLiteral("Nichts umbenannt");
    // Recovery and undo count the files found at their goal already as done.
    const long done =
        pass == RenamePass::Rename ? outcome.renamed : outcome.renamed + outcome.unchanged;
    // With 5 files renamed and 3 unchanged, an undo speaks of 8 files, a run of 5.
    const QString files = FileCount(done);
    QString text;
    switch (pass) {
    case RenamePass::Rename:
        text = files + QStringLiteral(" umbenannt");
        break;
    case RenamePass::Undo:
        text = QStringLiteral("Umbenennen rückgängig gemacht: %1 mit dem alten Namen").arg(files);
        break;
    case RenamePass::Complete:
        text = QStringLiteral("Unterbrochenes Umbenennen fertiggestellt: %1 mit dem neuen Namen")
                   .arg(files);
        break;
    case RenamePass::RollBack:
        text = QStringLiteral("Unterbrochenes Umbenennen rückgängig gemacht: %1 mit dem alten "
                              "Namen")
                   .arg(files);
        break;
    }
    if (outcome.failed > 0)
        text += QStringLiteral(", %1 nicht").arg(outcome.failed);
    // In the other passes these files are already part of the count above, so naming them here
    // would count them twice.
    if (pass == RenamePass::Rename && outcome.unchanged > 0)
        text += QStringLiteral(", %1 behalten ihren Namen").arg(outcome.unchanged);
    if (outcome.stopped)
        text += QStringLiteral(", dann abgebrochen");
    return text;
}

// The numbers come from state, which tells files at the old name, at the new name, parked under a
// temporary name and unknown apart. The sentences on parked and unknown files, shots and weak
// identity are left out when they do not apply.
QString RecoveryQuestion(const UnfinishedRename &unfinished)
{
    const long total = static_cast<long>(unfinished.data.files.size());
    const BatchState &state = unfinished.state;
    QStringList text;
    // The folder goes in last: a later arg would replace a "%1" that is part of its name.
    text << QStringLiteral("Das Umbenennen von %1 Dateien in %2 wurde unterbrochen.")
                .arg(total)
                .arg(Show(unfinished.folder));
    QString where = QStringLiteral("%1 von %2 Dateien %3 ihren neuen Namen schon")
                        .arg(state.atNew)
                        .arg(total)
                        .arg(state.atNew == 1 ? QStringLiteral("hat") : QStringLiteral("haben"));
    // The inner phrase brings its own number so that count and verb agree: "1 liegt", but "3
    // liegen".
    if (state.parked > 0)
        where += QStringLiteral(", %1 unter einem vorläufigen Namen")
                     .arg(state.parked == 1 ? QStringLiteral("1 liegt")
                                            : QStringLiteral("%1 liegen").arg(state.parked));
    if (state.unknown > 0)
        where += QStringLiteral(", %1 nicht eindeutig zu finden")
                     .arg(state.unknown == 1 ? QStringLiteral("1 ist")
                                             : QStringLiteral("%1 sind").arg(state.unknown));
    text << where + QLatin1Char('.');
    // A shot counts as done only with all its files.
    if (state.shots == 1)
        text << (state.shotsDone == 1
                     ? QStringLiteral("Die Aufnahme mit Begleitdateien ist schon ganz umbenannt.")
                     : QStringLiteral("Die Aufnahme mit Begleitdateien ist noch nicht ganz "
                                      "umbenannt."));
    else if (state.shots > 1)
        text << QStringLiteral("Von %1 Aufnahmen mit Begleitdateien %2 schon ganz umbenannt.")
                    .arg(state.shots)
                    .arg(state.shotsDone == 1 ? QStringLiteral("ist 1")
                                              : QStringLiteral("sind %1").arg(state.shotsDone));
    if (unfinished.weakIdentity)
        text << QStringLiteral("Die Dateien werden dort an Größe und Änderungszeit erkannt.");
    // A parked file has neither name and moves whichever way is chosen, so it is in both counts.
    // With 3 files at the old name, 6 at the new one and 1 parked, completing gives 4 files the
    // new name and rolling back gives 7 the old one. Unknown files are in neither count.
    text << QString()
         << QStringLiteral("Fertigstellen: %1 den neuen Namen.")
                .arg(FilesGet(state.atOld + state.parked))
         << QStringLiteral("Rückgängig machen: %1 den alten Namen zurück.")
                .arg(FilesGet(state.atNew + state.parked))
         << QStringLiteral("Später: nichts ändern; beim nächsten Start wird wieder gefragt.");
    return text.join(QLatin1Char('\n'));
}

} // namespace tavrelo
