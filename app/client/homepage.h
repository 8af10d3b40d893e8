#pragma once

#include "screen.h"

class BusyButton;
class TileGrid;

// The client's menu: three tiles and "Log Out". The tiles of the look-up lists open them once
// those screens exist; until then they do nothing.
class HomePage final : public Screen {
    Q_OBJECT

public:
    explicit HomePage(QWidget *parent = nullptr);

private:
    TileGrid *m_tiles;
    BusyButton *m_logOut;
};
