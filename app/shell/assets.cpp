#include "assets.h"

// At global scope: Q_INIT_RESOURCE declares the registration function, which must not land in
// a namespace.
static void registerResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(asset);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace Assets {

QString logoPath()
{
    registerResources();
    return QStringLiteral(":/asset/logo.png");
}

} // namespace Assets
