// The window on a screen too small for it, at a scale factor of 2: a 1280 x 900 screen is
// 640 x 450 in the window's units, less than even the window's usual minimum size.
#include "myapp.h"
#include "splash.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

class TestSmallScreen final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowFitsTheScreen();
};

void TestSmallScreen::windowFitsTheScreen()
{
    MyApp window(splash::opening(std::chrono::milliseconds(20)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    QCOMPARE(window.screen()->devicePixelRatio(), 2.0);
    QVERIFY2(available.width() < MyApp::MinimumSize.width() ||
                 available.height() < MyApp::MinimumSize.height(),
             "the screen must be smaller than the window's usual minimum");
    const QSize frame = window.frameGeometry().size();
    QVERIFY2(frame.width() <= available.width() && frame.height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2 on %3x%4")
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(available.width())
                            .arg(available.height())));
    QVERIFY(window.minimumWidth() <= available.width());
    QVERIFY(window.minimumHeight() <= available.height());
}

int main(int argc, char **argv)
{
    // A screen of its own for this test, set before the application starts.
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 2;
    config.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1280,
                                  "height": 900, "logicalDpi": 96}]})");
    config.close();
    // Named relative to the working folder: the platform's options are parted at colons, and a
    // Windows path has one after its drive letter.
    if (!QDir::setCurrent(folder.path()))
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=screens.json");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestSmallScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_smallscreen.moc"
