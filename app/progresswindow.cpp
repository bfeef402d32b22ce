#include "progresswindow.h"

#include "appstate.h"
#include "qtbridge.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

namespace tavrelo {

namespace {
constexpr int kBorder = 1;
constexpr int kTitleHeight = 20;
} // namespace

ProgressWindow::ProgressWindow(QWidget *owner, ProgressClock &clock, long maximum,
                               const QString &title)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
    , m_owner(owner)
    , m_clock(clock)
    , m_maximum(maximum)
    , m_client(new QWidget(this))
    , m_bar(new QProgressBar(m_client))
    , m_counter(new QLabel(m_client))
    , m_cancel(new QPushButton(QStringLiteral("Abbrechen"), m_client))
{
    // Not a QWidget child of the owner: disabling the owner would disable this window too.
    // A transient parent keeps it above the owner all the same.
    setWindowTitle(title);
    // A screen reader names the window and its bar by the operation.
    m_bar->setAccessibleName(title);
    m_counter->setAccessibleName(QStringLiteral("Fortschritt"));
    m_client->setGeometry(kBorder, kBorder + kTitleHeight, 220, 55);
    setFixedSize(220 + 2 * kBorder, kTitleHeight + 55 + 2 * kBorder);
    m_bar->setGeometry(5, 5, 210, 20);
    m_bar->setRange(0, std::max(1, ClampToInt(maximum))); // 0..0 would be a busy indicator
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_counter->setGeometry(5, 32, 90, 15);
    m_counter->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_cancel->setGeometry(100, 30, 115, 20);
    connect(m_cancel, &QPushButton::clicked, this, &ProgressWindow::Cancel);
    m_cancel->setFocus();

    if (m_owner) {
        winId();
        // Before show(): Qt's Wayland platform passes the parent on only when the window first
        // maps. There a client cannot place its windows and the move below does nothing; the
        // parent is all the compositor is told, and it places the window by its own rule.
        if (QWindow *ownerWindow = m_owner->window()->windowHandle())
            windowHandle()->setTransientParent(ownerWindow);
        const QRect frame = m_owner->window()->frameGeometry();
        move(frame.center() - QPoint(width() / 2, height() / 2));
        m_owner->setEnabled(false);
    }
    m_clock.open = this;
    show();
    activateWindow(); // so that Escape reaches it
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

int ProgressWindow::MsUntilRefresh() const
{
    const qint64 wait = m_clock.nextUpdate - m_clock.clock.elapsed();
    return int(std::clamp<qint64>(wait, 0, m_clock.interval));
}

bool ProgressWindow::Step(long value)
{
    if (!m_open)
        return false;
    m_value = value;
    RefreshIfDue(value);
    if (m_cancelled) {
        if (!m_stayAfterCancel)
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
    if (m_clock.open == this)
        m_clock.open = nullptr;
    hide();
    if (m_owner) {
        m_owner->setEnabled(true);
        m_owner->window()->activateWindow();
    }
    emit Finished();
}

void ProgressWindow::closeEvent(QCloseEvent *event)
{
    // No close box: only "Abbrechen" ends an operation early.
    event->ignore();
}

void ProgressWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        Cancel();
    else
        QWidget::keyPressEvent(event);
}

void ProgressWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < kBorder + kTitleHeight
        && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void ProgressWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect strip(kBorder, kBorder, width() - 2 * kBorder, kTitleHeight);
    painter.fillRect(strip, palette().color(QPalette::Highlight));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::HighlightedText));
    const QRect text = strip.adjusted(5, 0, -5, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(windowTitle(), Qt::ElideRight, text.width()));
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace tavrelo
