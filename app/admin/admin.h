#pragma once

#include "screen.h"

class BusyButton;
class TileGrid;

// The administrator's menu: three tiles and "Log Out". Opening the toll-gate forms and list
// is wired when those screens exist; until then their tiles do nothing.
class AdminPage final : public Screen {
    Q_OBJECT

public:
    explicit AdminPage(QWidget *parent = nullptr);

private:
    TileGrid *m_tiles;
    BusyButton *m_logOut;
};
