/*
 * Keeps one label laid over the host's bottom edge: Show fills, places and raises it and starts
 * the timer that hides it, while an event filter on the host places it again on each resize.
 */
#include "notice.h"

#include <QEvent>

#include <algorithm>

namespace tavrelo {

namespace {
constexpr int kMargin = 6;
}

Notice::Notice(QWidget *host)
    : QLabel(host)
{
    setObjectName(QStringLiteral("notice"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    setFrameShape(QFrame::Box);
    setMargin(4);
    hide();
    m_timer.setSingleShot(true);
    m_timer.setInterval(kShowMs);
    connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
    host->installEventFilter(this);
}

void Notice::Show(const QString &text)
{
    // The text comes first, since Place derives the height from it.
    setText(text);
    Place();
    show();
    raise();
    // Starting a running timer restarts it: a message that replaces another after 5 s still stays
    // its full 8 s.
    m_timer.start();
}

void Notice::Place()
{
    const QWidget *host = parentWidget();
    const int width = std::max(0, host->width() - 2 * kMargin);
    const int height = heightForWidth(width);
    // In a host 265 high, a label 30 high starts at 229. One taller than the host starts at 0, so
    // its first lines stay visible.
    setGeometry(kMargin, std::max(0, host->height() - height - kMargin), width, height);
}

bool Notice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        Place();
    return QLabel::eventFilter(watched, event);
}

} // namespace tavrelo
