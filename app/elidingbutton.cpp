/*
 * Measures how much of the label fits the style's contents rectangle and draws the button with
 * that shortened text, while each resize brings the tool tip into line with the result.
 */
#include "elidingbutton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace tavrelo {

ElidingButton::ElidingButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{}

QString ElidingButton::ShownText() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style draws the label centred in the contents rectangle.
    const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(room, 0));
}

void ElidingButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the option's copy is replaced, so the button's own text is untouched.
    option.text = ShownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void ElidingButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    UpdateToolTip();
}

void ElidingButton::UpdateToolTip()
{
    // A tool tip of the button's own is left alone.
    const bool cut = ShownText() != text();
    // The flag is set only if the tip was empty, so the other branch never clears a foreign one.
    if (cut && toolTip().isEmpty()) {
        setToolTip(text());
        m_ownToolTip = true;
    } else if (!cut && m_ownToolTip) {
        setToolTip(QString());
        m_ownToolTip = false;
    }
}

} // namespace tavrelo
