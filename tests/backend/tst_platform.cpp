#include "platformnetwork.h"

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
    // Windows' network list manager, which the installer ships as a plugin.
    QVERIFY(QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability));
    QNetworkInformation *network = QNetworkInformation::instance();
    QVERIFY(network);
    QCOMPARE(network->backendName(), QStringLiteral("networklistmanager"));
    QVERIFY(network->supports(QNetworkInformation::Feature::Reachability));
    qInfo("reachability: %d", int(network->reachability()));
#else
    QVERIFY(!PlatformNetwork::underWine());
    QSKIP("Linux's backend asks NetworkManager over D-Bus, which a test machine need not run");
#endif
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
