#pragma once

#include "screen.h"

class BusyButton;
class TileGrid;

// The client's menu: three tiles (register a vehicle, look up registered vehicles, look up
// toll-gate charges) and "Log Out".
class HomePage final : public Screen {
    Q_OBJECT

public:
    explicit HomePage(QWidget *parent = nullptr);

private:
    TileGrid *m_tiles;
    BusyButton *m_logOut;
};
