#pragma once

#include "screen.h"

class BusyButton;
class TileGrid;

// The administrator's menu: three tiles (new accounts, a new toll-gate entry, the list of
// entries) and "Log Out".
class AdminPage final : public Screen {
    Q_OBJECT

public:
    explicit AdminPage(QWidget *parent = nullptr);

private:
    TileGrid *m_tiles;
    BusyButton *m_logOut;
};
