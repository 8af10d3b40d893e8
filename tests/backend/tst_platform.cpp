#include "platformnetwork.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QNetworkInformation>
#include <QTest>

// What the app asks of the platform beyond Qt's core: a reachability backend, with which the
// lists say "offline" as soon as the network goes.
class TestPlatform final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reachabilityBackendLoads();
};

void TestPlatform::reachabilityBackendLoads()
{
#ifdef Q_OS_WIN
    // Windows' network list manager, which the installer ships as a plugin. Asking Qt for its
    // backends already starts it, so under Wine only its file is looked for.
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                           QStringLiteral("/networkinformation/qnetworklistmanager.dll");
    QVERIFY2(QFileInfo::exists(plugin), qPrintable(plugin));
    if (PlatformNetwork::underWine()) {
        QVERIFY(!PlatformNetwork::loadReachability());
        QSKIP("under Wine the backend is left alone: it never returns from Wine's network list");
    }
    QVERIFY(PlatformNetwork::loadReachability());
    QNetworkInformation *network = QNetworkInformation::instance();
    QVERIFY(network);
    QCOMPARE(network->backendName(), QStringLiteral("networklistmanager"));
    QVERIFY(network->supports(QNetworkInformation::Feature::Reachability));
#else
    QVERIFY(!PlatformNetwork::underWine());
    QSKIP("Linux's backend asks NetworkManager over D-Bus, which a test machine need not run");
#endif
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
