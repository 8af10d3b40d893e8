/*
 * Draws a spinner from one number, the progress through the cycle. A looping animation runs it
 * from 0 to 1, each change asks for a repaint, and paintEvent() works out radius, angle and
 * opacity of the arcs from it. The show and hide events start and stop the animation.
 */
#include "busyindicator.h"

#include "theme.h"

#include <QEasingCurve>
#include <QPainter>

#include <algorithm>

BusyIndicator::BusyIndicator(QWidget *parent)
    : QWidget(parent)
    , m_color(Theme::primary())
{
    // Clicks pass to the widget beneath, such as a button that holds the spinner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setBoxSize(100);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setDuration(3000);
    m_animation.setLoopCount(-1);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
}

void BusyIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BusyIndicator::setLineCount(int count)
{
    m_lineCount = qMax(1, count);
    update();
}

void BusyIndicator::setLineWidth(qreal width)
{
    m_lineWidth = width;
    update();
}

void BusyIndicator::setPeriod(int milliseconds)
{
    m_animation.setDuration(qMax(1, milliseconds));
}

void BusyIndicator::setBoxSize(int size)
{
    setFixedSize(size, size);
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_animation.start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    m_animation.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap);

    const qreal side = qMin(width(), height());
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The stroke is centred on its radius, so a full line width is kept free at the edge. With
    // side 24, width 2 and 3 lines, outer is 10 and step 2.5, giving radii 10, 7.5 and 5.
    const qreal outer = side / 2.0 - m_lineWidth;
    const qreal step = outer / (m_lineCount + 1);
    // Each arc turns once per cycle, eased so that it lingers, and starts a little after the
    // arc outside it; all of them are back where they began at the end of the cycle.
    const QEasingCurve easing(QEasingCurve::InOutCubic);
    const qreal lag = 0.35 / m_lineCount;
    for (int i = 0; i < m_lineCount; ++i) {
        const qreal radius = outer - i * step;
        // An arc turns during 0.65 of the cycle and rests for the remainder. With 3 lines the lag
        // is about 0.117, so the third arc moves from about 0.233 to 0.883.
        const qreal local = std::clamp((m_progress - i * lag) / (1.0 - 0.35), 0.0, 1.0);
        const qreal turn = easing.valueForProgress(local) * 360.0;
        QColor colour = m_color;
        colour.setAlphaF(1.0 - 0.12 * i);
        pen.setColor(colour);
        painter.setPen(pen);
        const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        // Qt counts angles in 1/16 degree, anticlockwise; negate to turn clockwise.
        painter.drawArc(box, int(-(90.0 + turn) * 16), int(-200.0 * 16));
    }
}
