// The rename dialog's problems area, through "Umbennen" with the real pattern dialog on real
// files: a problem is shown in the preview and blocks OK; its button takes the entries off the
// board as one undo step; then the rename runs without a question. Every case compares the
// folder's name -> content map before and after.
#include "appfixture.h"

#include "app/notice.h"
#include "app/renamedialog.h"

#include "../testfiles.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <unistd.h>

using namespace tavrelo;
using namespace tavrelo::test;
using Snapshot = std::map<std::string, QByteArray>;

namespace {

// Opens the real pattern dialog for each rename and acts in it as the user would (script);
// every other question is answered from the queues.
class DialogsWithRenameDialog : public ScriptedDialogs
{
public:
    std::function<void(RenameDialog &)> script;
    int renameDialogs = 0;

    std::string AskRenamePattern(RenameBoard &board) override
    {
        ++renameDialogs;
        RenameDialog dialog(board);
        QTimer::singleShot(0, &dialog, [&] {
            script(dialog);
            if (dialog.isVisible()) // the script failed half-way: do not hang
                dialog.reject();
        });
        return dialog.exec() == QDialog::Accepted ? dialog.Pattern() : std::string();
    }
};

struct Problems
{
    explicit Problems()
        : state(QApplication::palette().color(QPalette::Window).rgb())
        , window(state, &dialogs)
    {
        window.show();
    }
    DialogsWithRenameDialog dialogs;
    AppState state;
    MainWindow window;
};

std::vector<std::string> BoardPaths(const AppState &state)
{
    std::vector<std::string> paths;
    for (const Entry &entry : state.list)
        paths.push_back(entry.path);
    return paths;
}

} // namespace

class TestRenameProblems : public QObject
{
    Q_OBJECT
private slots:
    void removeActionResolvesProblem_data();
    void removeActionResolvesProblem();
};

void TestRenameProblems::removeActionResolvesProblem_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // the count line before the button
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action"); // its text
    QTest::addColumn<long>("before");    // entries on the board
    QTest::addColumn<long>("after");     // and after the button
    QTest::newRow("folder through a symlink and its real path")
        << "symlink"
        << "3 Einträge sind doppelt"
        << "removeListedTwice"
        << "Doppelte Einträge aus der Liste entfernen (3)" << 6L << 3L;
    QTest::newRow("two names of one file")
        << "hard link"
        << "2 Namen derselben Datei (harter Link)"
        << "removeHardLinks"
        << "Weitere Namen aus der Liste entfernen (1)" << 4L << 3L;
    QTest::newRow("files deleted since loading")
        << "missing"
        << "2 Dateien existieren nicht mehr"
        << "removeMissing"
        << "Fehlende Dateien aus der Liste entfernen (2)" << 5L << 3L;
}

// The folder holds a, b, c (and a second name a2 of a, or d and e that go away after loading).
// The button leaves a, b, c on the board; the rename names them 0, 1, 2.
void TestRenameProblems::removeActionResolvesProblem()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QFETCH(QString, button);
    QFETCH(QString, action);
    QFETCH(long, before);
    QFETCH(long, after);
    testfiles::TempFolder root;
    const std::string real = root.path + "real/";
    QCOMPARE(::mkdir(real.c_str(), 0755), 0);
    for (const char *name : {"a", "b", "c"})
        testfiles::WriteFile(real + name, std::string("content of ") + name);
    if (kind == "hard link")
        QCOMPARE(::link((real + "a").c_str(), (real + "a2").c_str()), 0);
    if (kind == "missing") {
        testfiles::WriteFile(real + "d", "d");
        testfiles::WriteFile(real + "e", "e");
    }

    Problems app;
    app.dialogs.folders.push_back(real);
    QVERIFY(app.window.Controller().AddFolder());
    if (kind == "symlink") {
        QCOMPARE(::symlink("real", (root.path + "link").c_str()), 0);
        app.dialogs.folders.push_back(root.path + "link/");
        QVERIFY(app.window.Controller().AddFolder());
    }
    if (kind == "missing") {
        QCOMPARE(::unlink((real + "d").c_str()), 0);
        QCOMPARE(::unlink((real + "e").c_str()), 0);
    }
    const Snapshot files = testfiles::Contents(real);
    const std::vector<std::string> board = BoardPaths(app.state);
    QCOMPARE(long(board.size()), before);
    const std::size_t steps = app.state.history.UndoCount();

    // Pressed, then left with "Abbrechen": the removal stays, one step that Ctrl+Z takes back.
    const auto press = [&](RenameDialog &dialog) {
        QCOMPARE(dialog.ProblemText(), problem);
        QVERIFY(!dialog.OkButton()->isEnabled());
        QPushButton *remove = dialog.RemoveButton(button.toLatin1().constData());
        QVERIFY(remove && remove->isVisible());
        QCOMPARE(remove->text(), action);
        for (QPushButton *other : dialog.RemoveButtons())
            QCOMPARE(other->isVisible(), other == remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(dialog.isVisible()); // planned again, still open
        QCOMPARE(dialog.ProblemText(), QStringLiteral("Keine Konflikte"));
        QVERIFY(!remove->isVisible());
        QVERIFY(dialog.OkButton()->isEnabled());
        QCOMPARE(app.state.list.Size(), after);
    };
    app.dialogs.script = [&](RenameDialog &dialog) {
        press(dialog);
        QTest::keyClick(&dialog, Qt::Key_Escape);
    };
    app.window.Controller().RenameAll();
    QCOMPARE(app.dialogs.renameDialogs, 1);
    QCOMPARE(app.state.history.UndoCount(), steps + 1);
    QCOMPARE(testfiles::Contents(real), files);
    QTest::keyClick(app.window.Board(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(BoardPaths(app.state), board);

    // Pressed again, then OK: the rename runs and asks nothing.
    app.dialogs.script = [&](RenameDialog &dialog) {
        dialog.PatternField()->setText(QStringLiteral("$"));
        press(dialog);
        QTest::keyClick(dialog.PatternField(), Qt::Key_Return);
    };
    app.window.Controller().RenameAll();
    QVERIFY(app.dialogs.errors.isEmpty());
    QVERIFY(app.dialogs.summaries.isEmpty());
    Snapshot expected{{"0", files.at("a")}, {"1", files.at("b")}, {"2", files.at("c")}};
    if (kind == "hard link")
        expected["a2"] = files.at("a"); // that name is left alone
    QCOMPARE(testfiles::Contents(real), expected);
    QCOMPARE(app.state.list.Size(), after);
    for (long i = 0; i < after; ++i)
        QCOMPARE(app.state.list[i].path, real + std::to_string(i));
    const auto *notice = app.window.Board()->findChild<Notice *>();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("3 Dateien umbenannt"));
}

QTEST_MAIN(TestRenameProblems)
#include "tst_renameproblems.moc"
