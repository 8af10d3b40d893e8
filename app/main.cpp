#include "authclient.h"
#include "myapp.h"
#include "uitrace.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tollgate"));
    AuthClient::initialise();
    MyApp window;
    UiTrace::attach(&window);
    window.show();
    return QApplication::exec();
}
