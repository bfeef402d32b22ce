#include "progresswindow.h"

#include "appstate.h"
#include "qtbridge.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace tavrelo {

ProgressWindow::ProgressWindow(QWidget *owner, ProgressClock &clock, long maximum,
                               const QString &title)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_owner(owner)
    , m_clock(clock)
    , m_maximum(maximum)
    , m_bar(new QProgressBar(this))
    , m_counter(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Abbrechen"), this))
{
    // Not a QWidget child of the owner: disabling the owner would disable this window too.
    // A transient parent keeps it above the owner all the same.
    setWindowTitle(title);
    setFixedSize(220, 55);
    m_bar->setGeometry(5, 5, 210, 20);
    m_bar->setRange(0, std::max(1, ClampToInt(maximum))); // 0..0 would be a busy indicator
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_counter->setGeometry(5, 32, 90, 15);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cancel->setGeometry(100, 30, 115, 20);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });

    if (m_owner) {
        winId();
        if (QWindow *ownerWindow = m_owner->window()->windowHandle())
            windowHandle()->setTransientParent(ownerWindow);
        const QRect frame = m_owner->window()->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
        m_owner->setEnabled(false);
    }
    show();
    RefreshIfDue(0);
    if (m_cancelled)
        Finish();
}

ProgressWindow::~ProgressWindow()
{
    Close();
}

void ProgressWindow::RefreshIfDue(long value)
{
    const qint64 now = m_clock.clock.elapsed();
    if (now < m_clock.nextUpdate)
        return;
    m_clock.nextUpdate = now + m_clock.interval;
    m_counter->setText(QStringLiteral("%1 / %2").arg(value).arg(m_maximum));
    m_bar->setValue(std::min(ClampToInt(value), m_bar->maximum()));
    // The owner is disabled, so input to the board is refused; "Abbrechen" is live.
    QCoreApplication::processEvents();
}

bool ProgressWindow::Step(long value)
{
    if (!m_open)
        return false;
    m_value = value;
    RefreshIfDue(value);
    if (m_cancelled) {
        Finish();
        return false;
    }
    return true;
}

void ProgressWindow::Close()
{
    if (!m_open)
        return;
    RefreshIfDue(m_value);
    Finish();
}

void ProgressWindow::Finish()
{
    if (!m_open)
        return;
    m_open = false;
    hide();
    if (m_owner) {
        m_owner->setEnabled(true);
        m_owner->window()->activateWindow();
    }
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // No close box: only "Abbrechen" ends an operation early.
    event->ignore();
}

} // namespace tavrelo
