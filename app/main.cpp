#include "applanguage.h"
#include "authclient.h"
#include "myapp.h"
#include "uitrace.h"

#include <QApplication>
#include <QNetworkInformation>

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
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    MyApp window;
    UiTrace::attach(&window);
    window.show();
    return QApplication::exec();
}
