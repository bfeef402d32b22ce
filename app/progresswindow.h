#pragma once
// The small window that long operations (adding, renaming) report to after every item.
//
// Opening disables the owner and shows a window centred over it: a title strip with the
// operation's title above a 220 x 55 client area with a bar, a counter "value / maximum" and
// "Abbrechen". The title strip is drawn here, not by the window manager: a window manager's
// title bar brings close and minimise boxes that hints cannot remove everywhere (openbox keeps
// them), and an operation ends only through "Abbrechen". Dragging the strip moves the window.
// The display is refreshed, and pending events are handled, at most once per clock interval
// (50 ms); this is the only place where events run during an operation. A click on
// "Abbrechen", or Escape, is noticed at the next refresh: that Step returns false and the
// window closes. Closing enables and activates the owner again. While one is open, the
// clock knows it, so that a close request on the owner can cancel the operation.
// An operation that waits for work done elsewhere waits at most MsUntilRefresh() at a time
// and steps with an unchanged value meanwhile, so the window stays live however slow an item.
//
//     ProgressWindow progress(window, state.progress, count, title);
//     for (...) { ...; if (!progress.Step(done)) break; }
//     progress.Close(); // also done by the destructor

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrelo {

struct ProgressClock;

class ProgressWindow : public QWidget
{
    Q_OBJECT
public:
    ProgressWindow(QWidget *owner, ProgressClock &clock, long maximum, const QString &title);
    ~ProgressWindow() override;

    // Reports value items done. False when the user cancelled (or the window is closed).
    bool Step(long value);
    // Shows a last refresh when due, closes, enables and activates the owner. Idempotent.
    void Close();
    // As "Abbrechen": the next Step returns false.
    void Cancel() { m_cancelled = true; }
    // Milliseconds until the next refresh is due; 0 when it is due now.
    int MsUntilRefresh() const;
    // After "Abbrechen", Step returns false but the window stays and refreshes until Close,
    // for an operation that must finish a step first.
    void StayOpenAfterCancel() { m_stayAfterCancel = true; }
    bool IsOpen() const { return m_open; }

    // The 220 x 55 area below the title strip that holds the bar, counter and button.
    QWidget *Client() const { return m_client; }
    QPushButton *CancelButton() const { return m_cancel; }
    QLabel *Counter() const { return m_counter; }
    QProgressBar *Bar() const { return m_bar; }

signals:
    // The window has closed; the operation may still be finishing its step.
    void Finished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Refreshes and handles events when the clock says so.
    void RefreshIfDue(long value);
    void Finish();

    QWidget *m_owner;
    ProgressClock &m_clock;
    long m_maximum;
    long m_value = 0;
    QWidget *m_client;
    QProgressBar *m_bar;
    QLabel *m_counter;
    QPushButton *m_cancel;
    bool m_open = true;
    bool m_cancelled = false;
    bool m_stayAfterCancel = false;
};

} // namespace tavrelo
