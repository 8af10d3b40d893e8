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

void BusyButton::placeIndicator()
{
    const int side = qBound(12, height() - 16, 28);
    m_indicator->setBoxSize(side);
    m_indicator->move(width() - side - qMax(6, (height() - side) / 2), (height() - side) / 2);
}
