// Measures the whole app with a large list: the app signed in as an administrator opens the
// toll-gate charges list of 100,000 entries served by a real emulator. It reports the time from
// the tile's click to the list loaded and painted, a keystroke in the search box up to the
// repainted list, and the app's resident memory (after the load, and its peak from the
// moment the window is made, which leaves out the benchmark building and uploading its
// records). The emulator runs in a process of its own and is not counted.
//
//   bench_app [RECORDS [ROUNDS]]   (100,000 records and one round of 8 keystrokes by default)
#include "admin/adminpage.h"
#include "authclient.h"
#include "emulatorprocess.h"
#include "eventwait.h"
#include "jsonwriter.h"
#include "livelist.h"
#include "myapp.h"
#include "navigationstack.h"
#include "paintwatch.h"
#include "processmemory.h"
#include "recordlistscreen.h"
#include "screen.h"
#include "splash.h"
#include "testconfig.h"
#include "testhttp.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Charges [from, to) as one object, keyed by id.
QByteArray charges(int from, int to)
{
    const QStringList cities{"Leeds",     "York",      "Hull",      "Bradford", "Sheffield",
                             "Doncaster", "Wakefield", "Harrogate", "Halifax",  "Huddersfield"};
    QJsonObject all;
    for (int i = from; i < to; ++i) {
        const QString key = QString::number(1700000000000000LL + i * 7);
        all.insert(key, QJsonObject{{"id", key},
                                    {"city", cities[i % cities.size()]},
                                    {"location", QStringLiteral("Gate %1").arg(i)},
                                    {"vehicle", i % 3 ? "car" : "truck"},
                                    {"price", QString::number(5 + i % 40)}});
    }
    return JsonWriter::write(all);
}

double ms(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("TOLLGATE_BIN_DIR"))
        qputenv("TOLLGATE_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    EmulatorProcess emulator;
    if (!emulator.start())
        fail("the emulator did not start");
    TestHttp http;
    const QString adminEmail = QString::fromLatin1(EmulatorProcess::AdminEmail);
    const QString token =
        http.idToken(emulator.baseUrl(), emulator.apiKey(), adminEmail, emulator.adminPassword());
    {
        // In writes of 1,000 charges: one write may hold only so many values.
        qint64 bytes = 0;
        for (int from = 0; from < count; from += 1000) {
            const QByteArray body = charges(from, std::min(count, from + 1000));
            bytes += body.size();
            if (http.request("PATCH", emulator.baseUrl() + "/TollGatePrice.json?auth=" + token,
                             body)
                    .status != 200)
                fail("the charges were not stored");
        }
        std::printf("%d charges, %.1f MB as JSON\n", count, double(bytes) / 1e6);
    }

    QTemporaryDir configDir;
    if (!TestConfig::write(configDir.path(), TestConfig::hostOf(emulator)))
        fail("no configuration written");

    AuthClient::initialise({configDir.path()});
    if (!EventWait::until([] { return AuthClient::instance() != nullptr; }, 10000))
        fail("no configuration read");
    malloc_trim(0); // what building the test data took
    const double before = ProcessMemory::residentMB();
    if (!ProcessMemory::resetPeak())
        fail("the peak memory cannot be reset here (/proc/self/clear_refs)");

    {
        MyApp app(splash::opening(std::chrono::milliseconds(20)));
        app.navigation()->setAnimated(false);
        app.resize(480, 800);
        app.show();
        if (!QTest::qWaitForWindowExposed(&app))
            fail("the window did not show");
        bool signedIn = false;
        QObject context;
        AuthClient::instance()->signIn(adminEmail, emulator.adminPassword(), &context,
                                       [&](const AuthResult &result) { signedIn = result.ok(); });
        if (!EventWait::until([&] { return signedIn; }, 10000))
            fail("sign-in failed");
        app.navigation()->push(new AdminPage);
        QTest::qWait(50);
        const double menuShown = ProcessMemory::residentMB();

        Screen *menu = app.navigation()->top();
        auto *tile = menu->findChild<QAbstractButton *>(QStringLiteral("viewTollGateTile"));
        if (!tile)
            fail("no list tile");
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(tile, Qt::LeftButton);
        auto *list = qobject_cast<RecordListScreen *>(app.navigation()->top());
        if (!list)
            fail("the list did not open");
        auto *view = list->findChild<QListView *>(QStringLiteral("recordList"));
        PaintWatch watch(view->viewport());
        if (!EventWait::until([&] { return list->liveList()->isLoaded(); }, 60000))
            fail("the list did not load");
        const double loaded = ms(clock);
        const double painted = watch.waitForPaint(clock);
        if (painted < 0)
            fail("the list was not painted");
        QTest::qWait(200);
        const double shown = ProcessMemory::residentMB();

        const int rows = view->model()->rowCount();
        auto *search = list->findChild<QLineEdit *>(QStringLiteral("searchField"));
        std::vector<double> keystrokes;
        for (int round = 0; round < rounds; ++round) {
            for (const int key : {Qt::Key_H, Qt::Key_U, Qt::Key_L, Qt::Key_L, Qt::Key_Backspace,
                                  Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace}) {
                clock.start();
                QTest::keyClick(search, Qt::Key(key));
                const double repainted = watch.waitForPaint(clock);
                if (repainted < 0)
                    fail("no repaint after a keystroke");
                keystrokes.push_back(repainted);
            }
        }
        std::sort(keystrokes.begin(), keystrokes.end());

        std::printf("Tile clicked to list loaded: %.0f ms; to first paint: %.0f ms (%d rows)\n",
                    loaded, painted, rows);
        std::printf("Keystroke to repainted list, %zu keystrokes: median %.1f ms, worst %.1f ms\n",
                    keystrokes.size(), keystrokes[keystrokes.size() / 2], keystrokes.back());
        std::printf("Resident memory of the app: %.1f MB before its window, %.1f MB at the "
                    "admin menu, %.1f MB with the list shown; peak %.1f MB from the window "
                    "on\n",
                    before, menuShown, shown, ProcessMemory::peakMB());
    }
    AuthClient::shutdown();
    return 0;
}
