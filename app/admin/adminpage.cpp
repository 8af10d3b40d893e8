/*
 * Describes the administrator's menu as data for MenuScreen: a title, three rows of label, name
 * and opener, and the log-out action.
 */
#include "adminpage.h"

#include "deletetoolgate.h"
#include "login.h"
#include "registeredcust.h"
#include "tolldetails.h"

// QT_TR_NOOP only marks a text for translation and yields it unchanged.
AdminPage::AdminPage(QWidget *parent)
    : MenuScreen(
          staticMetaObject.className(), QT_TR_NOOP("Admin Page"),
          {
              {QT_TR_NOOP("Create New Users"), "createUsersTile", open<RegisteredCust>},
              {QT_TR_NOOP("Add Toll Gate Details & Charges"), "addTollGateTile", open<TollDetails>},
              {QT_TR_NOOP("View Toll Gate Details & Charges"), "viewTollGateTile",
               open<DeleteToolGate>},
          },
          logOut, parent)
{
}
