#include "homepage.h"

#include "busybutton.h"
#include "login.h"
#include "navigationstack.h"
#include "register_vehicle.h"
#include "registeredvehicle.h"
#include "tile.h"
#include "tilegrid.h"
#include "titlebar.h"
#include "viewtcharges.h"

#include <QVBoxLayout>

HomePage::HomePage(QWidget *parent)
    : Screen(parent)
    , m_tiles(new TileGrid(this))
{
    auto *bar = new TitleBar(QStringLiteral("Home Page"), TitleBar::Kind::Menu, this);
    setTitleBar(bar);
    m_logOut = bar->addAction(QStringLiteral("Log Out"), QStringLiteral("logOutButton"));
    connect(m_logOut, &QPushButton::clicked, this, [this] { logOut(this, m_logOut); });

    Tile *registerVehicle =
        m_tiles->addTile(QStringLiteral("Register Vehicle"), QStringLiteral("registerVehicleTile"));
    Tile *registeredVehicles =
        m_tiles->addTile(QStringLiteral("Regd Vehicle"), QStringLiteral("registeredVehiclesTile"));
    Tile *viewCharges = m_tiles->addTile(QStringLiteral("View Toll Gate Charges"),
                                         QStringLiteral("viewChargesTile"));
    connect(registerVehicle, &Tile::clicked, this,
            [this] { navigation()->push(new RegisterVehicle); });
    connect(registeredVehicles, &Tile::clicked, this,
            [this] { navigation()->push(new registeredvehicle); });
    connect(viewCharges, &Tile::clicked, this, [this] { navigation()->push(new viewcharges); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_tiles, 1);

    // The tiles in reading order, then the way out. The first tile has the focus when the menu
    // opens, so Space or Return opens its task at once.
    setTabOrder(m_tiles->tiles().constLast(), m_logOut);
    setFirstFocus(m_tiles->tiles().constFirst());
}
