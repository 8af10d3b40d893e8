#pragma once

#include "screen.h"

class BusyButton;
class TileGrid;

// The administrator's menu: three tiles and "Log Out". The tile of the toll-gate list is wired
// when that screen exists; until then it does nothing.
class AdminPage final : public Screen {
    Q_OBJECT

public:
    explicit AdminPage(QWidget *parent = nullptr);

private:
    TileGrid *m_tiles;
    BusyButton *m_logOut;
};
