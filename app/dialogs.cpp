/*
 * Puts the program's modal questions to the user as Qt message boxes and file dialogs with German
 * texts, and turns each answer into a plain value. The boxes and file dialogs run their own event
 * loop, so a call returns only once the user has answered. The questions share nothing but the
 * parent widget, so they can be asked in any order.
 */
#include "dialogs.h"

#include "base/text.h"
#include "board/extensions.h"
#include "renamedialog.h"
#include "renametexts.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tavrelo {

QString QtDialogs::PictureFilter()
{
    // Linux names are case-sensitive and the dialog's filter follows the file system, so
    // every letter becomes a class: *.[jJ][pP][gG] also shows X.JPG and x.Jpg.
    QStringList patterns;
    for (const std::string_view ext : kImageExtensions) {
        QString pattern = QStringLiteral("*.");
        // Relies on the extensions being lower case: an upper-case letter would give a class
        // holding only itself, and the lower-case names would be missed.
        for (const char c : ext)
            pattern += QLatin1Char('[') + QChar::fromLatin1(c) + QChar::fromLatin1(AsciiUpper(c))
                       + QLatin1Char(']');
        patterns << pattern;
    }
    // Qt reads the patterns of one name filter from the parentheses, separated by spaces.
    return QStringLiteral("Bilddateien (%1)").arg(patterns.join(QLatin1Char(' ')));
}

std::vector<std::string> QtDialogs::ChooseFiles()
{
    QFileDialog dialog(m_parent, QStringLiteral("Dateien auswählen"));
    // HideNameFilterDetails shows just "Alle Dateien" and "Bilddateien".
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Kept in a variable because selectNameFilter has to be given exactly one of the strings in
    // the list.
    const QString all = QStringLiteral("Alle Dateien (*)");
    dialog.setNameFilters({all, PictureFilter()});
    dialog.selectNameFilter(all);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    std::vector<std::string> paths;
    for (const QString &file : dialog.selectedFiles())
        paths.push_back(QFile::encodeName(file).toStdString());
    return paths;
}

std::string QtDialogs::ChooseFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(
        m_parent, QStringLiteral("Ordner wählen"), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // A cancelled dialog gives an empty string. Leaving here also keeps back() below from being
    // called on empty bytes, which would be undefined.
    if (folder.isEmpty())
        return {};
    std::string bytes = QFile::encodeName(folder).toStdString();
    // "/home/a" becomes "/home/a/", while the root folder "/" already ends in a slash and stays as
    // it is.
    if (bytes.back() != '/')
        bytes += '/';
    return bytes;
}

std::string QtDialogs::AskRenamePattern(RenameBoard &board)
{
    return RenameDialog::Ask(board, m_parent);
}

bool QtDialogs::AskContinueAfterError(const QString &text)
{
    // Escape and closing the box count as No, the only button with a negative role, so the
    // comparison gives false for them.
    return QMessageBox::critical(m_parent, QString::fromUtf8(kRenameErrorTitle), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
           == QMessageBox::Yes;
}

Dialogs::Recovery QtDialogs::AskRecovery(const QString &text)
{
    // No standard buttons, since the three choices carry their own labels. The box owns the
    // buttons added to it, so the pointers below hold only as long as it lives.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Umbenennen unterbrochen"), text,
                    QMessageBox::NoButton, m_parent);
    QPushButton *complete = box.addButton(QStringLiteral("Fertigstellen"), QMessageBox::AcceptRole);
    QPushButton *rollBack =
        box.addButton(QStringLiteral("Rückgängig machen"), QMessageBox::DestructiveRole);
    QPushButton *later = box.addButton(QStringLiteral("Später"), QMessageBox::RejectRole);
    box.setDefaultButton(complete);
    box.setEscapeButton(later);
    box.exec();
    // Custom buttons are told apart by pointer, because the value exec() returns does not identify
    // them. Escape and closing report the escape button and so reach the last return.
    if (box.clickedButton() == complete)
        return Recovery::Complete;
    if (box.clickedButton() == rollBack)
        return Recovery::RollBack;
    return Recovery::Later;
}

void QtDialogs::ShowRenameSummary(const QString &text)
{
    QMessageBox::warning(m_parent, QStringLiteral("Umbenennen"), text);
}

bool QtDialogs::AskUndoRename()
{
    return QMessageBox::question(m_parent, QStringLiteral("Tavrelo"),
                                 QStringLiteral("Umbenennung rückgängig machen?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
           == QMessageBox::Yes;
}

void QtDialogs::ShowRefusal(const QString &text)
{
    QMessageBox::warning(m_parent, QStringLiteral("Tavrelo"), text);
}

} // namespace tavrelo
