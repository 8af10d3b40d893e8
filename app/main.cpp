#include "authclient.h"
#include "myapp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tollgate"));
    AuthClient::initialise();
    MyApp window;
    window.show();
    return QApplication::exec();
}
