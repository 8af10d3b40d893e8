/*
 * Detects Wine by an extra export in its ntdll, and skips loading Qt's reachability backend there.
 */
#include "platformnetwork.h"

#include <QNetworkInformation>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace PlatformNetwork {

bool underWine()
{
#ifdef Q_OS_WIN
    // GetModuleHandleW adds no reference, so there is nothing to free.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

bool loadReachability()
{
    if (underWine())
        return false;
    return QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
}

} // namespace PlatformNetwork
