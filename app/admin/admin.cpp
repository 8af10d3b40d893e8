/*
 * Builds the administrator's menu as a title bar above a grid of three tiles. A click on a tile
 * pushes a newly made screen, so the menu stays beneath it on the navigation stack and a pop leads
 * back here. The log-out button lives in the title bar, outside the grid, and is therefore joined
 * to the Tab order by hand.
 */
#include "admin.h"

#include "busybutton.h"
#include "deletetollgate.h"
#include "login.h"
#include "navigationstack.h"
#include "registeredcusts.h"
#include "tile.h"
#include "tilegrid.h"
#include "titlebar.h"
#include "tollgatecharges.h"

#include <QVBoxLayout>

AdminPage::AdminPage(QWidget *parent)
    : Screen(parent)
    , m_tiles(new TileGrid(this))
{
    auto *bar = new TitleBar(QStringLiteral("Admin Page"), TitleBar::Kind::Menu, this);
    setTitleBar(bar);
    m_logOut = bar->addAction(QStringLiteral("Log Out"), QStringLiteral("logOutButton"));
    connect(m_logOut, &QPushButton::clicked, this, [this] { logOut(this, m_logOut); });

    Tile *createUsers =
        m_tiles->addTile(QStringLiteral("Create New Users"), QStringLiteral("createUsersTile"));
    Tile *addTollGate = m_tiles->addTile(QStringLiteral("Add Toll Gate Details & Charges"),
                                         QStringLiteral("addTollGateTile"));
    Tile *viewTollGate = m_tiles->addTile(QStringLiteral("View Toll Gate Details & Charges"),
                                          QStringLiteral("viewTollGateTile"));
    // The target screen is made inside the click handler, so each visit starts with a new one and
    // nothing is built before it is asked for.
    connect(createUsers, &Tile::clicked, this, [this] { navigation()->push(new RegisteredCust); });
    connect(addTollGate, &Tile::clicked, this, [this] { navigation()->push(new TollDetails); });
    connect(viewTollGate, &Tile::clicked, this, [this] { navigation()->push(new DeleteToolGate); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_tiles, 1);

    // The tiles in reading order, then the way out. The first tile has the focus when the menu
    // opens, so Space or Return opens its task at once.
    setTabOrder(m_tiles->tiles().constLast(), m_logOut);
    // constFirst() needs a list that is not empty, so this has to stay after the addTile() calls.
    setFirstFocus(m_tiles->tiles().constFirst());
}
