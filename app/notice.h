#pragma once
// A short message over the bottom edge of a widget (the board): what an operation did, told
// without a question to answer. It follows its host's size, takes no focus and no mouse input
// (presses and drops reach the board beneath), and goes by itself after kShowMs. A new message
// replaces the one shown.

#include <QLabel>
#include <QTimer>

namespace tavrelo {

class Notice : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kShowMs = 8000;

    // host: the widget it is shown over; it becomes the notice's parent.
    explicit Notice(QWidget *host);

    void Show(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Place();

    QTimer m_timer;
};

} // namespace tavrelo
