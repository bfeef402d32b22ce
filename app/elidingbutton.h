#pragma once
// A push button whose label, when wider than the button, is drawn cut off with "…" in the
// button's own font, rather than in a smaller font: the button row has fixed widths and
// keeps one font. text() stays the whole label (for tests and accessibility); when it is cut,
// a tool tip shows it, unless the button has a tool tip of its own.

#include <QPushButton>

namespace tavrelo {

class ElidingButton : public QPushButton
{
    Q_OBJECT
public:
    ElidingButton(const QString &text, QWidget *parent);

    // The label as drawn at the current size.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateToolTip();

    bool m_ownToolTip = false;
};

} // namespace tavrelo
