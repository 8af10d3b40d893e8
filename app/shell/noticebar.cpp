#include "noticebar.h"

#include "theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QtMath>

namespace {

constexpr int BarHeight = 48; // one line; longer texts wrap and the bar grows
constexpr int Margin = 12;
constexpr int Padding = 16;
constexpr int VerticalPadding = 12;
constexpr int MinimumWidth = 344;
constexpr Qt::Alignment TextFlags = Qt::AlignVCenter | Qt::AlignLeft;
constexpr int SlideMs = 180;

QFont noticeFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(Theme::NoticeFontPixels);
    return font;
}

} // namespace

NoticeBar::NoticeBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("noticeBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);
    hide();
    m_timer.setSingleShot(true);
    // A coarse timer may end the notice up to 5 % before its time.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(DurationMs);
    connect(&m_timer, &QTimer::timeout, this, &NoticeBar::dismiss);
}

void NoticeBar::showNotice(const QString &text, int durationMs)
{
    m_text = text;
    m_showing = true;
    m_dragging = false;
    setAccessibleName(text);
    const QRect target = restingGeometry();
    if (!isVisible()) {
        // Rise from just below the window's edge.
        setGeometry(target.translated(0, target.height() + Margin));
        show();
    } else {
        resize(target.size());
    }
    raise();
    slideTo(target.topLeft(), false);
    update();
    m_durationMs = durationMs;
    if (m_durationMs > 0)
        m_timer.start(m_durationMs);
    else
        m_timer.stop();
}

void NoticeBar::dismiss()
{
    if (!m_showing)
        return;
    m_showing = false;
    m_timer.stop();
    m_dragging = false;
    slideTo(QPoint(x(), parentWidget()->height() + 1), true);
    Q_EMIT dismissed();
}

void NoticeBar::reposition()
{
    if (!m_showing)
        return;
    if (m_slide)
        m_slide->stop();
    setGeometry(restingGeometry());
}

QRect NoticeBar::restingGeometry() const
{
    const QWidget *area = parentWidget();
    const QFontMetrics metrics(noticeFont(font()));
    const int available = qMax(0, area->width() - 2 * Margin);
    // As wide as the text needs, up to the window's width: a long text wraps only where the
    // window ends.
    // The text's width in whole pixels, rounded up, so that a text that fits is not wrapped for
    // a fraction of a pixel.
    const int textWidth = qCeil(QFontMetricsF(noticeFont(font())).horizontalAdvance(m_text)) + 1;
    const int width = qMin(qMax(MinimumWidth, textWidth + 2 * Padding), available);
    // A text too long for one line wraps at word boundaries; the bar grows to hold every line.
    const QRect lines = metrics.boundingRect(QRect(0, 0, qMax(1, width - 2 * Padding), 100000),
                                             int(TextFlags) | Qt::TextWordWrap, m_text);
    const int height = qMax(BarHeight, lines.height() + 2 * VerticalPadding);
    return QRect((area->width() - width) / 2, area->height() - Margin - height, width, height);
}

void NoticeBar::slideTo(const QPoint &target, bool hideAtEnd)
{
    if (m_slide)
        m_slide->stop();
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(SlideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(target);
    if (hideAtEnd) {
        connect(slide, &QPropertyAnimation::finished, this, [this] {
            if (!m_showing)
                hide();
        });
    }
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void NoticeBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::noticeBackground());
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(Theme::noticeText());
    painter.setFont(noticeFont(font()));
    const QRect textArea = rect().adjusted(Padding, 0, -Padding, 0);
    painter.drawText(textArea, int(TextFlags) | Qt::TextWordWrap, m_text);
}

void NoticeBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_showing)
        return;
    if (m_slide)
        m_slide->stop();
    m_dragging = true;
    m_pressY = event->globalPosition().y();
    m_grabbedY = y();
    m_timer.stop();
    setCursor(Qt::ClosedHandCursor);
}

void NoticeBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const int dragged = int(event->globalPosition().y() - m_pressY);
    move(x(), qMax(restingGeometry().y(), m_grabbedY + dragged));
}

void NoticeBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    setCursor(Qt::OpenHandCursor);
    // The distance the pointer moved decides, not where the bar happens to be: a notice caught
    // while still sliding in is not dismissed by a small drag.
    const qreal moved = event->globalPosition().y() - m_pressY;
    // A notice that stays until the user acts goes with a click too.
    if (moved > height() / 3 || (m_durationMs == 0 && qAbs(moved) < 4)) {
        dismiss();
    } else {
        slideTo(restingGeometry().topLeft(), false);
        if (m_durationMs > 0)
            m_timer.start(m_durationMs); // a notice held but not dismissed gets its time again
    }
}
