/*
 * Turns a subscription's connection state into a label. setState() picks both colour and words,
 * and the constructor calls it too, so the badge has text before any state is reported.
 */
#include "connectionbadge.h"

#include "theme.h"

ConnectionBadge::ConnectionBadge(QWidget *parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("connectionState"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setContentsMargins(10, 4, 14, 0);
    setState(Subscription::ConnectionState::Loading);
}

void ConnectionBadge::setState(Subscription::ConnectionState state)
{
    m_state = state;
    // A dot in the state's colour, then its name: colour alone would not do for everyone.
    QColor colour;
    QString text;
    switch (state) {
    case Subscription::ConnectionState::Loading:
        colour = Theme::stateLoading();
        text = tr("Loading\u2026");
        break;
    case Subscription::ConnectionState::Live:
        colour = Theme::stateLive();
        text = tr("Live");
        break;
    case Subscription::ConnectionState::Reconnecting:
        colour = Theme::stateReconnecting();
        text = tr("Offline, reconnecting\u2026");
        break;
    case Subscription::ConnectionState::Refused:
        colour = Theme::stateRefused();
        text = tr("Stopped by the server");
        break;
    }
    // The two-argument arg() fills both places in one pass, so a percent sign in the text is left
    // alone.
    setText(QStringLiteral("<span style=\"color:%1\">\u25cf</span> %2").arg(colour.name(), text));
    // Plain words, without the dot and its markup.
    setAccessibleName(text);
    setToolTip(text);
}
