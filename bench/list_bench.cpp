// Measures the searchable record list with many records on an offscreen window: taking them in
// at once, the first paint after the first value event, each keystroke in the search box up to
// the repainted list, and single child events while a search is active.
//
//   bench_list [RECORDS]      (100,000 when not given)
#include "deletetoolgate.h"
#include "livelist.h"
#include "paintwatch.h"
#include "searchablerecordlist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QList<ChildSnapshot> charges(int count)
{
    const QStringList cities{"Leeds",     "York",      "Hull",        "Bradford", "Sheffield",
                             "Doncaster", "Wakefield", "Harrogate",   "Halifax",  "Huddersfield",
                             "Selby",     "Ripon",     "Scarborough", "Whitby",   "Goole"};
    QRandomGenerator random(7);
    QList<ChildSnapshot> children;
    children.reserve(count);
    qint64 id = 1700000000000000;
    for (int i = 0; i < count; ++i) {
        id += 1 + random.bounded(1000);
        const QString key = QString::number(id);
        const QString city = cities.at(random.bounded(cities.size()));
        children.append(ChildSnapshot(
            key, QJsonObject{
                     {"id", key},
                     {"city", random.bounded(4) == 0 ? city + " " + QString::number(i % 97) : city},
                     {"location", "Gate " + QString::number(i)},
                     {"vehicle", random.bounded(2) ? "car" : "truck"},
                     {"price", QString::number(1 + random.bounded(40)) + ".50"}}));
    }
    return children;
}

double since(const QElapsedTimer &clock, qint64 startNs)
{
    return double(clock.nsecsElapsed() - startNs) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    const RecordListMembers members = DeleteToolGate::listMembers();
    LiveList list(members.fieldsRead);
    SearchableRecordList widget(members, &list);
    widget.resize(420, 800);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget))
        return 1;
    auto *view = widget.findChild<QListView *>(QStringLiteral("recordList"));
    auto *search = widget.findChild<QLineEdit *>(QStringLiteral("searchField"));
    PaintWatch watch(view->viewport());

    const QList<ChildSnapshot> children = charges(count);
    QElapsedTimer clock;
    clock.start();

    qint64 start = clock.nsecsElapsed();
    list.applyChildrenLoaded(children);
    const double loadMs = since(clock, start);

    start = clock.nsecsElapsed();
    list.applyValue();
    const double valueMs = since(clock, start);
    const double firstPaintMs = watch.waitForPaint(clock) - double(start) / 1e6;
    std::printf("%d records, %d rows shown\n", count, view->model()->rowCount());
    std::printf("  take in at once (before the value event): %8.1f ms\n", loadMs);
    std::printf("  value event handled:                      %8.1f ms\n", valueMs);
    std::printf("  first paint after the value event:        %8.1f ms\n", firstPaintMs);

    // Keystrokes: typing a city, erasing it, a text that matches rows spread over the whole
    // list, and one that matches nothing.
    struct Key {
        Qt::Key key;
        char text;
    };
    std::vector<Key> keys;
    for (const char c : QByteArray("leeds"))
        keys.push_back({Qt::Key(QChar(c).toUpper().unicode()), c});
    for (int i = 0; i < 5; ++i)
        keys.push_back({Qt::Key_Backspace, 0});
    for (const char c : QByteArray("e 1"))
        keys.push_back({c == ' ' ? Qt::Key_Space : Qt::Key(QChar(c).toUpper().unicode()), c});
    for (int i = 0; i < 3; ++i)
        keys.push_back({Qt::Key_Backspace, 0});
    for (const char c : QByteArray("zz"))
        keys.push_back({Qt::Key(QChar(c).toUpper().unicode()), c});
    for (int i = 0; i < 2; ++i)
        keys.push_back({Qt::Key_Backspace, 0});

    std::vector<double> strokes;
    double nothingMs = 0;
    std::printf("  keystrokes (search text, rows shown, filter ms, to painted ms):\n");
    for (const Key &key : keys) {
        start = clock.nsecsElapsed();
        if (key.text)
            QTest::keyClick(search, key.key, Qt::NoModifier);
        else
            QTest::keyClick(search, key.key);
        const double filterMs = since(clock, start);
        // A keystroke that leaves the rows as they were repaints nothing; paint anyway, so that
        // every figure includes a whole repaint of the list.
        view->viewport()->update();
        const double paintedMs = watch.waitForPaint(clock) - double(start) / 1e6;
        strokes.push_back(paintedMs);
        if (search->text() == QLatin1String("zz"))
            nothingMs = paintedMs;
        std::printf("    %-8s %7d %8.2f %8.2f\n",
                    qPrintable(QLatin1Char('"') + search->text() + QLatin1Char('"')),
                    view->model()->rowCount(), filterMs, paintedMs);
    }
    std::sort(strokes.begin(), strokes.end());
    std::printf("  keystroke to painted: median %.2f ms, worst %.2f ms; a search matching "
                "nothing %.2f ms\n",
                strokes[strokes.size() / 2], strokes.back(), nothingMs);

    // Single events with a search active: adds in the middle, changes, removals (each row then
    // leaves 300 ms later).
    search->setText(QStringLiteral("lee"));
    view->viewport()->update();
    watch.waitForPaint(clock);
    QRandomGenerator random(11);
    const int events = 1000;
    // The list finds keys through an index made at the first look-up after the load; that
    // first event is timed on its own.
    start = clock.nsecsElapsed();
    list.applyChildChanged(children.at(0));
    std::printf("  first event after the load (makes the key index): %.1f ms\n",
                since(clock, start));
    start = clock.nsecsElapsed();
    for (int i = 0; i < events; ++i) {
        const ChildSnapshot &before = children.at(random.bounded(children.size() - 1));
        list.applyChildAdded(
            ChildSnapshot(before.key() + "x", QJsonObject{{"city", "Leeds"}, {"price", "1"}}),
            before.key());
    }
    const double addMs = since(clock, start) / events;
    // The view lays its rows out again once for all of them, when the event loop next runs.
    start = clock.nsecsElapsed();
    view->viewport()->update();
    const double addsPaintedMs = watch.waitForPaint(clock) - double(start) / 1e6;
    start = clock.nsecsElapsed();
    for (int i = 0; i < events; ++i) {
        const ChildSnapshot &child = children.at(random.bounded(children.size()));
        list.applyChildChanged(
            ChildSnapshot(child.key(), QJsonObject{{"city", "Leeds"}, {"price", "2"}}));
    }
    const double changeMs = since(clock, start) / events;
    start = clock.nsecsElapsed();
    for (int i = 0; i < events; ++i)
        list.applyChildRemoved(children.at(i * (children.size() / events)));
    const double removeMs = since(clock, start) / events;
    start = clock.nsecsElapsed();
    while (list.rowCount() > list.childCount())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double leaveMs = since(clock, start);
    std::printf("  single events while searching (per event): add %.3f ms, change %.3f ms, "
                "remove %.3f ms\n",
                addMs, changeMs, removeMs);
    std::printf("  the list repainted after the %d adds: %.2f ms\n", events, addsPaintedMs);
    std::printf("  %d removed rows gone %.0f ms after the last removal\n", events, leaveMs);
    return 0;
}
