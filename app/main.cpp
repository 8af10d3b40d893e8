#include "applanguage.h"
#include "authclient.h"
#include "myapp.h"
#include "platformnetwork.h"
#include "splash.h"
#include "uitrace.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tollgate"));
    // Names the menu entry of the Linux package, whose icon Wayland compositors then show.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tollgate.Tollgate"));
    // The language chosen from the user's (the display language on Windows).
    qCDebug(lcTrace, "language %s", qPrintable(AppLanguage::installForSystem()));
    AuthClient::initialise();
    // Lets the lists say "offline" as soon as the network goes, not after a stream's idle
    // timeout; without a backend for it, they still notice a dead connection by themselves.
    const bool reachability = PlatformNetwork::loadReachability();
    qCDebug(lcTrace, "reachability %s", reachability ? "followed" : "not followed");
    MyApp window(splash::opening());
    UiTrace::attach(&window);
    window.show();
    return QApplication::exec();
}
