#pragma once

#include "subscription.h"

#include <QLabel>

// A small label that says what the data of a list is worth: still loading, live, the last data
// received while the connection is restored, or stopped by the server. It sits above the list,
// at the trailing edge, so that a live list and one that lost its connection never look alike.
//
// Thread: GUI thread only.
class ConnectionBadge final : public QLabel {
    Q_OBJECT

public:
    explicit ConnectionBadge(QWidget *parent = nullptr);

    void setState(Subscription::ConnectionState state);
    Subscription::ConnectionState state() const { return m_state; }

private:
    Subscription::ConnectionState m_state = Subscription::ConnectionState::Loading;
};
