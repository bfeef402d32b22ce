#pragma once
// The modal questions the commands ask. Behind an interface so that widget tests can answer
// them; the program uses QtDialogs.
//
// Paths come back as exact bytes (QFile::encodeName of what the dialog returns).

#include "board/entrylist.h"

#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace tavrelo {

class RenameBoard;

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // "Dateien auswählen", several files; empty when cancelled.
    virtual std::vector<std::string> ChooseFiles() = 0;
    // "Ordner wählen"; the folder ends with '/'; empty when cancelled.
    virtual std::string ChooseFolder() = 0;
    // The rename pattern as UTF-8 bytes for the files the board lists (the pattern dialog may
    // take entries off it, see RenameDialog); empty when cancelled.
    virtual std::string AskRenamePattern(RenameBoard &board) = 0;
    // "Fehler!" with Yes and No; true for Yes (go on).
    virtual bool AskContinueAfterError(const QString &text) = 0;
    // A batch a kill interrupted: "Fertigstellen" (the default, on Return), "Rückgängig
    // machen" or "Später" (also Escape and closing). Doubles that never meet one may keep
    // this default.
    enum class Recovery { Complete, RollBack, Later };
    virtual Recovery AskRecovery(const QString &) { return Recovery::Later; }
    // The summary after a rename with failures; one button.
    virtual void ShowRenameSummary(const QString &) {}
    // "Umbenennung rückgängig machen?" with Yes (the default, on Return) and No.
    virtual bool AskUndoRename() { return false; }
    // Why a command did nothing, with one button.
    virtual void ShowRefusal(const QString &) {}
};

// Qt's own (non-native) dialogs, so they work without a desktop portal and the same
// everywhere.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget *parent)
        : m_parent(parent)
    {}

    std::vector<std::string> ChooseFiles() override;
    std::string ChooseFolder() override;
    std::string AskRenamePattern(RenameBoard &board) override;
    bool AskContinueAfterError(const QString &text) override;
    Recovery AskRecovery(const QString &text) override;
    void ShowRenameSummary(const QString &text) override;
    bool AskUndoRename() override;
    void ShowRefusal(const QString &text) override;

    // The picture filter, matching the extensions in any letter case.
    static QString PictureFilter();

private:
    QWidget *m_parent;
};

} // namespace tavrelo
