#include "applanguage.h"
#include "authclient.h"
#include "myapp.h"
#include "uitrace.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tollgate"));
    // Names the menu entry of the Linux package, whose icon Wayland compositors then show.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tollgate.Tollgate"));
    AppLanguage::installForSystem();
    AuthClient::initialise();
    MyApp window;
    UiTrace::attach(&window);
    window.show();
    return QApplication::exec();
}
