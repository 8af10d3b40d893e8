/*
 * Puts a spinner inside a push button and ties it to one busy flag. setBusy() switches the flag,
 * the enabled state and the spinner together, while placeIndicator() puts the spinner at the right
 * end again after a resize or a busy change. Side and margin both come from the button's height,
 * so sizeHint() reserves what placeIndicator() uses.
 */
#include "busybutton.h"

#include "busyindicator.h"
#include "returnpress.h"
#include "theme.h"

#include <QStyle>

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , m_indicator(new BusyIndicator(this))
{
    m_indicator->setObjectName(QStringLiteral("busyIndicator"));
    m_indicator->setLineCount(3);
    m_indicator->setLineWidth(2);
    m_indicator->setPeriod(1500);
    m_indicator->setColor(Theme::onPrimary());
    m_indicator->hide();
    ReturnPress::install(this);
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    setEnabled(!busy);
    // Style sheets may make room for the spinner with a [busy="true"] rule.
    setProperty("busy", busy);
    // A style sheet rule on a property is not evaluated again when the property changes, so the
    // style is applied afresh.
    style()->unpolish(this);
    style()->polish(this);
    updateGeometry();
    placeIndicator();
    m_indicator->setVisible(busy);
}

void BusyButton::setIndicatorColor(const QColor &color)
{
    m_indicator->setColor(color);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeIndicator();
}

namespace {

int indicatorSide(int buttonHeight)
{
    return qBound(12, buttonHeight - 16, 28);
}

int indicatorMargin(int buttonHeight)
{
    return qMax(6, (buttonHeight - indicatorSide(buttonHeight)) / 2);
}

} // namespace

QSize BusyButton::sizeHint() const
{
    QSize size = QPushButton::sizeHint();
    const int height = qMax(size.height(), minimumHeight());
    // At height 40 the side is 24 and the margin 8, so the width grows by 64.
    size.rwidth() += 2 * (indicatorSide(height) + indicatorMargin(height));
    return size;
}

void BusyButton::placeIndicator()
{
    const int side = indicatorSide(height());
    m_indicator->setBoxSize(side);
    m_indicator->move(width() - side - indicatorMargin(height()), (height() - side) / 2);
}
