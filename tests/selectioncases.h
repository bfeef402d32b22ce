#pragma once
// One table of pointer input and the selection it leaves, for six entries A..F. The board's
// unit test runs it against the selection rules; the widget test runs it through the real
// view with mouse events. States are written as their values (0 None, 1 Selected,
// 16 WasSelected, 17 Reselected).

#include <QString>
#include <QStringList>
#include <QTest>

#include <vector>

namespace tavrelo::test {

// One input on entry index. Written as the entry's letter after its marks: "+" Shift,
// "^" Ctrl (both may stand together), "~" a right click, "=" the second press of a double
// click.
struct PointerInput
{
    long index = -1;
    bool shift = false;
    bool ctrl = false;
    bool right = false;
    bool doubleClick = false;
};

inline std::vector<PointerInput> ParsePointerInput(const QString &inputs)
{
    std::vector<PointerInput> parsed;
    for (const QString &word : inputs.split(' ', Qt::SkipEmptyParts)) {
        PointerInput input;
        input.index = word.back().unicode() - 'A';
        input.shift = word.contains('+');
        input.ctrl = word.contains('^');
        input.right = word.contains('~');
        input.doubleClick = word.contains('=');
        parsed.push_back(input);
    }
    return parsed;
}

// The columns and rows; anchor, focus (the keyboard cursor) and cursor (the list's) after.
inline void AddPointerRows()
{
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<QString>("states");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("cursor");
    QTest::newRow("click") << "B"
                           << "0,1,0,0,0,0" << 1 << 1 << 1;
    QTest::newRow("a click steps the last one down") << "B D"
                                                     << "0,16,0,1,0,0" << 3 << 3 << 3;
    QTest::newRow("double click is one click") << "B =B"
                                               << "0,1,0,0,0,0" << 1 << 1 << 1;
    QTest::newRow("Shift range from the anchor") << "B +D"
                                                 << "0,17,1,1,0,0" << 1 << 3 << 3;
    QTest::newRow("Shift range backwards") << "D +B"
                                           << "0,1,1,17,0,0" << 3 << 1 << 3;
    QTest::newRow("Shift clears outside the range") << "A ^F +C"
                                                    << "16,0,1,1,1,17" << 5 << 2 << 5;
    QTest::newRow("Ctrl adds one, keeps the others") << "B ^D"
                                                     << "0,1,0,1,0,0" << 3 << 3 << 3;
    QTest::newRow("Ctrl takes one out") << "B +D ^C"
                                        << "0,17,16,1,0,0" << 2 << 2 << 2;
    QTest::newRow("Shift extends from a Ctrl click") << "B ^E +F"
                                                     << "0,16,0,0,17,1" << 4 << 5 << 5;
    QTest::newRow("Ctrl+Shift adds a range") << "A ^D ^+F"
                                             << "1,0,0,1,1,1" << 3 << 5 << 5;
    QTest::newRow("Ctrl+Shift backwards keeps the rest") << "F ^C ^+A"
                                                         << "1,1,1,0,0,1" << 2 << 0 << 2;
    QTest::newRow("Ctrl+Shift without anchor") << "^+C"
                                               << "0,0,1,0,0,0" << 2 << 2 << 2;
    // A drag from D then carries what is shown, not the group before the click on B.
    QTest::newRow("Ctrl+Shift leaves no Reselected") << "A +C B ^+D"
                                                     << "16,1,1,1,0,0" << 1 << 3 << 3;
    QTest::newRow("right click adds one, anchor stays") << "B ~D"
                                                        << "0,1,0,1,0,0" << 1 << 3 << 3;
    QTest::newRow("right click takes one out") << "B +D ~C"
                                               << "0,17,16,1,0,0" << 1 << 2 << 2;
    QTest::newRow("Shift after a right click") << "B ~E +C"
                                               << "0,17,1,0,16,0" << 1 << 2 << 2;
}

} // namespace tavrelo::test
