#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

// Concentric arcs that sweep round one after another, for as long as the widget is visible.
// One cycle takes periodMs; the arcs are drawn lineWidth wide inside a square of the widget's
// size. The animation runs only while the widget is shown, so hidden indicators cost nothing.
class BusyIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setLineCount(int count);
    void setLineWidth(qreal width);
    void setPeriod(int milliseconds);
    // Side of the square box the arcs are drawn in; the widget takes this fixed size.
    void setBoxSize(int size);

    QColor color() const { return m_color; }
    int lineCount() const { return m_lineCount; }
    qreal lineWidth() const { return m_lineWidth; }
    int period() const { return m_animation.duration(); }
    bool isSpinning() const { return m_animation.state() == QAbstractAnimation::Running; }
    qreal progress() const { return m_progress; } // 0 to 1 through the current cycle

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    int m_lineCount = 5;
    qreal m_lineWidth = 2;
    qreal m_progress = 0;
    QVariantAnimation m_animation;
};
