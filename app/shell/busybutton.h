#pragma once

#include <QPushButton>

class BusyIndicator;

// A push button that stands for a call in progress: while busy it is disabled, so a second
// press cannot start a second call, and a small spinner turns at its right end. Space or Return
// presses it while it has the focus.
class BusyButton final : public QPushButton {
    Q_OBJECT

public:
    explicit BusyButton(const QString &text, QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setIndicatorColor(const QColor &color);
    // Room for the spinner at either end, so that it never covers the centred text.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeIndicator();

    BusyIndicator *m_indicator;
    bool m_busy = false;
};
