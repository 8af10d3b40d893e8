/*
 * Builds a whole menu in its constructor: each entry becomes a tile whose press calls the entry's
 * open() and pushes the screen it returns, while the title bar's button passes itself to logOut.
 */
#include "menuscreen.h"

#include "busybutton.h"
#include "navigationstack.h"
#include "tile.h"
#include "tilegrid.h"
#include "titlebar.h"

#include <QCoreApplication>
#include <QVBoxLayout>

MenuScreen::MenuScreen(const char *context, const char *title,
                       std::initializer_list<MenuTile> tiles, LogOut logOut, QWidget *parent)
    : Screen(parent)
    , m_tiles(new TileGrid(this))
{
    const auto text = [context](const char *source) {
        return QCoreApplication::translate(context, source);
    };
    auto *bar = new TitleBar(text(title), TitleBar::Kind::Menu, this);
    setTitleBar(bar);
    m_logOut = bar->addAction(tr("Log Out"), QStringLiteral("logOutButton"));
    connect(m_logOut, &QPushButton::clicked, this, [this, logOut] { logOut(this, m_logOut); });

    for (const MenuTile &entry : tiles) {
        Tile *tile = m_tiles->addTile(text(entry.label), QLatin1String(entry.objectName));
        // open is copied because the list behind tiles need not outlive the constructor call.
        connect(tile, &Tile::clicked, this,
                [this, open = entry.open] { navigation()->push(open()); });
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_tiles, 1);

    // Needs at least one tile: constFirst() and constLast() require a non-empty list.
    setTabOrder(m_tiles->tiles().constLast(), m_logOut);
    setFirstFocus(m_tiles->tiles().constFirst());
}
