#pragma once

#include "screen.h"

#include <initializer_list>

class BusyButton;
class TileGrid;

// One tile of a menu: its label (untranslated, in the translation context of the menu's class),
// the tile's objectName, and the screen a press pushes.
struct MenuTile final {
    const char *label;
    const char *objectName;
    Screen *(*open)();
};

// A menu: a title bar with "Log Out" at its trailing edge, over a grid of tiles that each push
// their screen. The first tile has the focus when the menu opens, so Space or Return opens its
// task at once; Tab runs through the tiles in reading order, then to "Log Out".
class MenuScreen : public Screen {
    Q_OBJECT

public:
    // What "Log Out" does; button shows the call in progress.
    using LogOut = void (*)(Screen *menu, BusyButton *button);

    // A tile's way to make its screen.
    template <class Opened> static Screen *open() { return new Opened; }

    TileGrid *tiles() const { return m_tiles; }
    BusyButton *logOutButton() const { return m_logOut; }

protected:
    // context is the translation context of the title and the tiles' labels: the menu's class.
    MenuScreen(const char *context, const char *title, std::initializer_list<MenuTile> tiles,
               LogOut logOut, QWidget *parent = nullptr);

private:
    TileGrid *m_tiles;
    BusyButton *m_logOut;
};
