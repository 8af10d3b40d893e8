/*
 * Sets up the client menu entirely through its base class: a table gives each tile its label,
 * object name and opening function, and logOut serves as the log-out action.
 */
#include "homepage.h"

#include "login.h"
#include "registeredvehicle.h"
#include "registervehicle.h"
#include "viewcharges.h"

HomePage::HomePage(QWidget *parent)
    : MenuScreen(
          staticMetaObject.className(), QT_TR_NOOP("Home Page"),
          {
              {QT_TR_NOOP("Register Vehicle"), "registerVehicleTile", open<RegisterVehicle>},
              {QT_TR_NOOP("Regd Vehicle"), "registeredVehiclesTile", open<registeredvehicle>},
              {QT_TR_NOOP("View Toll Gate Charges"), "viewChargesTile", open<viewcharges>},
          },
          logOut, parent)
{
}
