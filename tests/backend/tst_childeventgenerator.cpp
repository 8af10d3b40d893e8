/*
 * Checks that writes from a database stream turn into the right child events. Fixed rows feed a
 * put or patch message through StreamMessage::parse() and ChildEventGenerator::apply() and compare
 * the events as short texts. A random test applies the same writes to the generator and to a plain
 * JSON tree, and replays the events into a map that plays the listener; cache, tree and map must
 * agree after every step. The last test counts how many children the cache looks at, so that a
 * change cannot quietly come to cost a pass over all of them.
 */
#include "childeventgenerator.h"

#include "jsontree.h"
#include "jsonwriter.h"
#include "keyorder.h"
#include "streammessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

#include <functional>
#include <map>

namespace {

// QJsonDocument stands for an array or an object, so the text is wrapped in brackets to let a bare
// 5 or null through. Broken text is a mistake in the test itself and ends the run.
QJsonValue json(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test: %s", text.constData());
    return document.array().first();
}

// An empty text stands for a cache that has not received anything yet.
ChildCache cacheFrom(const QByteArray &text)
{
    // The text "null" does fill the cache, with nothing in it. That differs from an empty text: a
    // null put afterwards raises no event in the first case and a value event in the second.
    ChildCache cache;
    if (!text.isEmpty())
        cache.replace(JsonTree::normalized(json(text)));
    return cache;
}

// Gives one line per event: type, key if there is one, value as JSON, and the position. For
// example, a child C added with value 4 behind B reads "added C 4 after B".
QString describe(const ChildEvent &event)
{
    // Indexed by the event type, so the order of the names must follow the enum values.
    static const char *const names[] = {"removed", "added", "moved", "changed", "value"};
    QString out = QString::fromLatin1(names[event.type]);
    if (!event.key.isEmpty())
        out += QLatin1Char(' ') + event.key;
    out += QLatin1Char(' ') + QString::fromUtf8(JsonWriter::write(event.value));
    // A removal or value event has no position, so nothing is added for it. If one did carry a
    // previous key, it would show up here and fail the row.
    if (event.previousKey)
        out += QStringLiteral(" after ") + *event.previousKey;
    else if (event.type != ChildEvent::ChildRemoved && event.type != ChildEvent::Value)
        out += QStringLiteral(" first");
    return out;
}

QStringList describe(const QList<ChildEvent> &events)
{
    QStringList out;
    for (const ChildEvent &event : events)
        out.append(describe(event));
    return out;
}

} // namespace

class TestChildEventGenerator final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events_data();
    void events();
    void valueDataOmitted();
    void randomOperationsAgreeWithTree();
    void largeCacheUpdatesStayCheap();
};

void TestChildEventGenerator::events_data()
{
    // The type is put or patch. Cache and data are JSON texts, and data goes into the message as
    // written, so spacing and number forms reach the parser.
    QTest::addColumn<QByteArray>("cache");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");

    // The typed parameters turn literals into the exact column types, which Qt Test checks when a
    // row is streamed.
    const auto row = [](const char *name, const QByteArray &cache, const QString &type,
                        const QString &path, const QByteArray &data, const QStringList &expected) {
        QTest::newRow(name) << cache << type << path << data << expected;
    };

    // The cache holds {A:1, B:2}; the stream replaces it with {B:3, C:4}, then deletes B.
    row("example: full put", R"({"A":1,"B":2})", "put", "/", R"({"B":3,"C":4})",
        {"removed A 1", "added C 4 after B", "changed B 3 first", R"(value {"B":3,"C":4})"});
    // Deleting B makes C the first child, but C itself has not changed and gets no event.
    row("example: patch deleting", R"({"B":3,"C":4})", "patch", "/", R"({"B":null})",
        {"removed B 3", R"(value {"C":4})"});

    // What a reconnect delivers: the same tree again, members in another order.
    row("identical put", R"({"A":1,"B":{"x":2,"y":[1,2]}})", "put", "/",
        R"({"B":{"y":{"1":2,"0":1},"x":2.0},"A":1})", {});
    // Children kept as text: the same values written with other spacing, member order or
    // number form are not a change.
    row("identical put, other text", R"({"A":1,"B":{"x":2,"z":"q"}})", "put", "/",
        R"({ "B" : { "z" : "q" , "x" : 2.0 } , "A" : 1e0 })", {});
    // Only the child that differs gets an event, though the whole tree was sent again.
    row("reconnect with one change", R"({"A":1,"B":2,"C":3})", "put", "/",
        R"({"A":1,"B":20,"C":3})", {"changed B 20 after A", R"(value {"A":1,"B":20,"C":3})"});
    row("identical leaf put", "5", "put", "/", "5", {});
    // An empty object is the same as nothing, so null to {} is no change.
    row("identical empty put", "null", "put", "/", "{}", {});

    row("first put", "", "put", "/", R"({"b":{"x":1},"a":2})",
        {"added a 2 first", R"(added b {"x":1} after a)", R"(value {"a":2,"b":{"x":1}})"});
    // The first put raises a value event even if there is no data, because the listener has to
    // learn that the place is empty.
    row("first put of nothing", "", "put", "/", "null", {"value null"});
    row("first put of a leaf", "", "put", "/", R"("on")", {R"(value "on")"});
    // Before the first full put the cache knows nothing around the written path, so neither this
    // write nor the patch below may raise events.
    row("writes below wait for the first put", "", "put", "/a", "1", {});
    row("patches wait for the first put", "", "patch", "/", R"({"a":1})", {});

    row("integer keys first, in numeric order", "", "put", "/",
        R"({"a":1,"10":2,"2":3,"-7":4,"b":5})",
        {"added -7 4 first", "added 2 3 after -7", "added 10 2 after 2", "added a 1 after 10",
         "added b 5 after a", R"(value {"-7":4,"2":3,"10":2,"a":1,"b":5})"});
    // Sorted as text, 10 would stand before 2 and be reported as first.
    row("previous key among integer keys", R"({"2":1,"a":1})", "put", "/10", "7",
        {"added 10 7 after 2", R"(value {"2":1,"10":7,"a":1})"});

    // The removals carry the old values, and the value event that follows carries the new state.
    row("null put removes all", R"({"A":1,"B":{"x":1}})", "put", "/", "null",
        {"removed A 1", R"(removed B {"x":1})", "value null"});
    // B holds an empty object and therefore does not exist, so no "added B" appears and the whole
    // value becomes null.
    row("empty object put removes all", R"({"A":1})", "put", "/", R"({"B":{}})",
        {"removed A 1", "value null"});
    // A leaf at the root has no children, so changes between leaf and object are removals or
    // additions, and changes between leaves raise the value event alone.
    row("children to leaf", R"({"A":1})", "put", "/", "7", {"removed A 1", "value 7"});
    row("leaf to children", "7", "put", "/", R"({"A":1})", {"added A 1 first", R"(value {"A":1})"});
    row("leaf to leaf", "7", "put", "/", "true", {"value true"});
    row("leaf to nothing", "7", "put", "/", "null", {"value null"});
    // Writing below a leaf replaces it with an object, while deleting below it, in the next row,
    // leaves the 7 in place.
    row("child put under a leaf", "7", "put", "/A", "1", {"added A 1 first", R"(value {"A":1})"});
    row("child delete under a leaf", "7", "put", "/A", "null", {});

    row("child put adds", R"({"A":1})", "put", "/B", "2",
        {"added B 2 after A", R"(value {"A":1,"B":2})"});
    row("child put changes", R"({"A":1,"B":2})", "put", "/A", R"({"x":1})",
        {R"(changed A {"x":1} first)", R"(value {"A":{"x":1},"B":2})"});
    row("child put of the same value", R"({"A":{"x":1}})", "put", "/A", R"({"x":1.0})", {});
    // Arrays become objects keyed by index, and the null at index 1 leaves no child.
    row("child put of an array", R"({"A":1})", "put", "/L", "[1,null,3]",
        {R"(added L {"0":1,"2":3} after A)", R"(value {"A":1,"L":{"0":1,"2":3}})"});
    row("deeper put creates a child", R"({"A":1})", "put", "/B/x/y", "2",
        {R"(added B {"x":{"y":2}} after A)", R"(value {"A":1,"B":{"x":{"y":2}}})"});
    // Removing y empties x, which in turn empties B, so B itself is reported as removed, with the
    // whole value it had.
    row("deeper put removes a child", R"({"A":1,"B":{"x":{"y":2}}})", "put", "/B/x/y", "null",
        {R"(removed B {"x":{"y":2}})", R"(value {"A":1})"});
    // Events are about direct children of the root: a write to /B/x reports B, with its full new
    // value.
    row("deeper put changes a child", R"({"A":1,"B":{"x":2,"y":3}})", "put", "/B/x", "5",
        {R"(changed B {"x":5,"y":3} after A)", R"(value {"A":1,"B":{"x":5,"y":3}})"});
    row("deeper put of an empty object removes", R"({"B":{"x":2}})", "put", "/B/x", "{}",
        {R"(removed B {"x":2})", "value null"});
    row("deeper put of the same value", R"({"B":{"x":2}})", "put", "/B/x", "2", {});
    row("deeper delete of nothing", R"({"B":{"x":2}})", "put", "/C/x", "null", {});
    // There is nothing at /B/x to delete, so the leaf 2 stays. The row after this one writes a
    // value there, which turns the leaf into an object.
    row("deeper delete below a leaf child", R"({"B":2})", "put", "/B/x", "null", {});
    row("deeper put below a leaf child", R"({"B":2})", "put", "/B/x", "3",
        {R"(changed B {"x":3} first)", R"(value {"B":{"x":3}})"});

    // Events come as removals, additions, changes and then the value. Positions are those of the
    // final state, so B is first because A is gone. Z did not exist, and deleting it raises
    // nothing.
    row("patch with nulls", R"({"A":1,"B":2,"C":3})", "patch", "/",
        R"({"A":null,"B":5,"D":4,"Z":null})",
        {"removed A 1", "added D 4 after C", "changed B 5 first", R"(value {"B":5,"C":3,"D":4})"});
    row("patch of nothing new", R"({"A":1})", "patch", "/", R"({"A":1,"Z":null})", {});
    row("patch below the root", R"({"A":{"x":1},"B":1})", "patch", "/A", R"({"y":2})",
        {R"(changed A {"x":1,"y":2} first)", R"(value {"A":{"x":1,"y":2},"B":1})"});
    // The patch takes away the last member of A, which removes A although the patch never names it
    // with null.
    row("patch below the root emptying a child", R"({"A":{"x":1},"B":1})", "patch", "/A",
        R"({"x":null})", {R"(removed A {"x":1})", R"(value {"B":1})"});

    // One patch touching a child more than once raises one event for it.
    row("added then changed", "null", "patch", "/", R"({"N/a":1,"N/b":2})",
        {R"(added N {"a":1,"b":2} first)", R"(value {"N":{"a":1,"b":2}})"});
    row("changed then changed", R"({"A":{"x":1,"y":2}})", "patch", "/", R"({"A/x":5,"A/y":6})",
        {R"(changed A {"x":5,"y":6} first)", R"(value {"A":{"x":5,"y":6}})"});
    row("changed then removed", R"({"A":{"x":1,"y":2},"B":1})", "patch", "/",
        R"({"A/x":null,"A/y":null})", {R"(removed A {"x":1,"y":2})", R"(value {"B":1})"});
    row("removed then added", R"({"A":{"x":1}})", "patch", "/", R"({"A":null,"A/y":2})",
        {R"(changed A {"y":2} first)", R"(value {"A":{"y":2}})"});
    row("added then removed", R"({"B":1})", "patch", "/", R"({"A":{"x":1},"A/x":null})", {});
    row("removed then added back", R"({"A":{"x":1}})", "patch", "/", R"({"A":null,"A/x":1})", {});
    row("changed and changed back", R"({"A":{"x":1}})", "patch", "/", R"({"A":{"x":2},"A/x":1})",
        {});
    // The member order of the text must not matter: the shallower write goes first.
    row("shallower write first", R"({"A":{"x":1}})", "patch", "/", R"({"A/x":null,"A":{"y":2}})",
        {R"(changed A {"y":2} first)", R"(value {"A":{"y":2}})"});
}

void TestChildEventGenerator::events()
{
    QFETCH(QByteArray, cache);
    QFETCH(QString, type);
    QFETCH(QString, path);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);

    ChildCache state = cacheFrom(cache);
    // The path goes through JsonWriter to be quoted and escaped; the data is already JSON text.
    const QByteArray payload = "{\"path\":" + JsonWriter::write(path) + ",\"data\":" + data + '}';
    const StreamMessage message = StreamMessage::parse(type, payload);
    QVERIFY2(message.kind != StreamMessage::Kind::Invalid, qPrintable(message.text));

    QCOMPARE(describe(ChildEventGenerator::apply(state, message)), expected);
}

// With ValueData::Omit the value event is still raised, last as usual, but its value is undefined.
// The child event keeps its value and the cache is updated in full, so a caller can read the whole
// value from there.
void TestChildEventGenerator::valueDataOmitted()
{
    ChildCache cache = cacheFrom(R"({"A":1})");
    const auto events =
        ChildEventGenerator::put(cache, {"B"}, 2, ChildEventGenerator::ValueData::Omit);
    QCOMPARE(events.size(), 2);
    QCOMPARE(describe(events.first()), QStringLiteral("added B 2 after A"));
    QCOMPARE(events.last().type, ChildEvent::Value);
    QVERIFY(events.last().value.isUndefined());
    QCOMPARE(JsonWriter::write(cache.value()), QByteArray(R"({"A":1,"B":2})"));
}

// Drives the generator with random writes and checks its events against a plain JSON tree that
// receives the same writes: a listener that follows only the events must end up with the tree,
// and nothing may be raised when the tree did not change.
void TestChildEventGenerator::randomOperationsAgreeWithTree()
{
    // A fixed seed, so a failing step can be reached again.
    QRandomGenerator random(20240611);
    // Few keys on purpose: writes often hit existing children, and the integers sort differently
    // as text and as numbers.
    const QStringList keys{"1", "2", "10", "a", "b"};
    const auto randomPath = [&](int maxDepth) {
        QStringList path;
        for (int n = int(random.bounded(maxDepth + 1)); n > 0; --n)
            path.append(keys.at(random.bounded(keys.size())));
        return path;
    };
    // A std::function because the lambda calls itself for nested objects.
    std::function<QJsonValue(int)> randomValue = [&](int depth) -> QJsonValue {
        // At depth 0 the draw stops at 3, so no object comes out and the recursion ends. Above
        // that, two draws in six give an object of at most three members, which may be empty or
        // hold nulls.
        switch (random.bounded(depth > 0 ? 6 : 4)) {
        case 0:
            return QJsonValue();
        case 1:
            return int(random.bounded(3));
        case 2:
            return QStringLiteral("x");
        case 3:
            return true;
        default: {
            QJsonObject object;
            for (int n = int(random.bounded(4)); n > 0; --n)
                object.insert(keys.at(random.bounded(keys.size())), randomValue(depth - 1));
            return object;
        }
        }
    };
    // Writing what is already there changes nothing, not even a leaf it would go through.
    const auto write = [](QJsonValue &tree, const QStringList &path, const QJsonValue &value) {
        if (JsonTree::valueAt(tree, path) != JsonTree::normalized(value))
            tree = JsonTree::setAt(tree, path, value);
    };

    // Three views of the same data: what the generator keeps, what the tree should be, and what a
    // listener has pieced together from events.
    ChildCache cache;
    QJsonValue tree;
    std::map<QString, QJsonValue, KeyOrder::Less> listener;
    bool started = false;
    for (int step = 0; step < 3000; ++step) {
        const QJsonValue before = tree;
        QList<ChildEvent> events;
        QString what;
        // The first operation must be a put at the root, since the generator ignores other writes
        // until then. After that about one step in three is a put.
        if (!started || random.bounded(3) == 0) {
            const QStringList path = started ? randomPath(2) : QStringList();
            // A longer path gets a shallower value, so path and value together stay within three
            // levels.
            const QJsonValue value = randomValue(3 - int(path.size()));
            write(tree, path, value);
            events = ChildEventGenerator::put(cache, path, value);
            what = QStringLiteral("put %1 %2").arg(path.join(u'/'), JsonWriter::write(value));
        } else {
            const QStringList path = randomPath(1);
            QJsonObject children;
            for (int n = 1 + int(random.bounded(3)); n > 0; --n) {
                // Builds a key such as "b/1/2". If the random path is empty the key ends in a
                // slash, as in "b/", and SkipEmptyParts below drops the empty part.
                children.insert(
                    randomPath(2).join(u'/').prepend(keys.at(random.bounded(5)) + QLatin1Char('/')),
                    randomValue(1));
            }
            // A key without a slash may be the parent of one drawn above, which makes one patch
            // write both a child and something below it.
            children.insert(keys.at(random.bounded(keys.size())), randomValue(2));
            // QJsonObject iterates in text order, in which "a" comes before "a/1". The tree thus
            // gets the shallower write first, the same order the generator has to follow.
            for (auto it = children.constBegin(); it != children.constEnd(); ++it)
                write(tree, path + it.key().split(u'/', Qt::SkipEmptyParts), it.value());
            events = ChildEventGenerator::patch(cache, path, children);
            what = QStringLiteral("patch %1 %2").arg(path.join(u'/'), JsonWriter::write(children));
        }
        // Describes the operation, the tree before it and the events it gave, so that a failure
        // can be understood from its message.
        const QString context =
            QStringLiteral("step %1: %2 on %3 gave %4")
                .arg(step)
                .arg(what, JsonWriter::write(before), describe(events).join(QStringLiteral("; ")));

        // Starts below the smallest event type, so the first event passes the order check.
        int lastType = -1;
        QString lastKey;
        for (const ChildEvent &event : events) {
            QVERIFY2(event.type >= lastType, qPrintable(context));
            // Within one type the keys must rise strictly, so a child cannot appear twice. The
            // same check rejects a second value event, as both would have an empty key.
            QVERIFY2(event.type != lastType || KeyOrder::less(lastKey, event.key),
                     qPrintable(context));
            lastType = event.type;
            lastKey = event.key;
            const auto old = listener.find(event.key);
            switch (event.type) {
            case ChildEvent::ChildRemoved:
                // A removal must name a child the listener knows and carry the value it last
                // heard.
                QVERIFY2(old != listener.end() && old->second == event.value, qPrintable(context));
                listener.erase(old);
                break;
            case ChildEvent::ChildAdded:
                QVERIFY2(old == listener.end(), qPrintable(context));
                listener.emplace(event.key, event.value);
                break;
            case ChildEvent::ChildChanged:
                // A change to an equal value would be a false alarm.
                QVERIFY2(old != listener.end() && old->second != event.value, qPrintable(context));
                old->second = event.value;
                break;
            case ChildEvent::ChildMoved:
                QFAIL(qPrintable(context));
            case ChildEvent::Value:
                // The write has already been made to the tree, so the event must carry the new
                // state.
                QVERIFY2(event.value == tree, qPrintable(context));
                break;
            }
        }
        // A value event must come last and be raised exactly when the tree changed, or on the
        // first put even if the tree stayed null.
        const bool raisedValue = !events.isEmpty() && events.last().type == ChildEvent::Value;
        QVERIFY2(raisedValue == (!started || before != tree), qPrintable(context));
        started = true;

        QJsonObject heard;
        for (const auto &[key, value] : listener)
            heard.insert(key, value);
        // A leaf or null at the root has no children, so the listener's map must be empty then.
        const QJsonValue treeChildren = tree.isObject() ? tree : QJsonObject();
        QVERIFY2(QJsonValue(heard) == treeChildren, qPrintable(context));
        for (const ChildEvent &event : events) {
            if (event.type != ChildEvent::ChildAdded && event.type != ChildEvent::ChildChanged)
                continue;
            // The map now holds the final state, which is the one a previous key refers to; a
            // child at the front must have none.
            auto it = listener.find(event.key);
            const std::optional<QString> previous =
                it == listener.begin() ? std::nullopt : std::optional(std::prev(it)->first);
            QVERIFY2(event.previousKey == previous, qPrintable(context));
        }
        // Correct events are not enough: a cache that had drifted would spoil later steps.
        QVERIFY2(cache.value() == tree, qPrintable(context));
    }
}

// A hundred thousand children, each change touching one of them, must not cost a pass over all:
// the cache looks at about as many children per change as with a hundred times fewer, a search's
// worth (log2 of 100,000 is 17).
void TestChildEventGenerator::largeCacheUpdatesStayCheap()
{
    // The visited count covers the changes alone, without the cost of filling the cache.
    struct Sized {
        int children;
        ChildCache cache;
        qint64 visited = 0;
    };
    Sized few{1000, {}};
    Sized many{100000, {}};
    constexpr int Changes = 5000;
    for (Sized *sized : {&few, &many}) {
        // Integer keys, so that key order and QJsonObject's text order disagree. Inserted in
        // text order, which keeps building the fixture itself linear.
        QStringList keys;
        for (int i = 0; i < sized->children; ++i)
            keys.append(QString::number(i * 2));
        keys.sort();
        QJsonObject records;
        for (const QString &key : keys)
            records.insert(key, QJsonObject{{"plate", key}});
        // One added event per child and one value event, hence 1,001 and 100,001.
        QCOMPARE(ChildEventGenerator::put(sized->cache, {}, records,
                                          ChildEventGenerator::ValueData::Omit)
                     .size(),
                 sized->children + 1);
        // A snapshot handed out shares the children, as a listener's would.
        const ChildEntries shared = sized->cache.children();

        // Every other change adds a child (odd keys), the others change one.
        const qint64 before = sized->cache.childrenVisited();
        // The snapshot above stays alive during the loop, so the first write has to give the cache
        // a list of its own.
        for (int i = 0; i < Changes; ++i) {
            // 7919 is odd and the modulus even, so odd steps give odd keys and even steps give
            // even ones. It shares no factor with 2,000 or 200,000, so a key comes back only after
            // that many steps; on the small cache the 5,000 changes go round two and a half times.
            const QString key = QString::number((i * 7919) % (2 * sized->children));
            // The plate contains the step number, so the value is new each time and every patch
            // raises one child event and one value event.
            const auto events = ChildEventGenerator::patch(
                sized->cache, {}, QJsonObject{{key + "/plate", QStringLiteral("P%1").arg(i)}},
                ChildEventGenerator::ValueData::Omit);
            QCOMPARE(events.size(), 2);
        }
        sized->visited = sized->cache.childrenVisited() - before;
        // The snapshot must keep its old size while the cache grows.
        QCOMPARE(shared.size(), sized->children);
    }
    // The small cache runs out of odd keys after all 1,000 are added, and later visits change
    // them. The large one meets 2,500 different odd keys and adds each.
    QCOMPARE(few.cache.childCount(), 1000 + 1000);
    QCOMPARE(many.cache.childCount(), 100000 + Changes / 2);

    // The one copy of the shared list is made once, not per change.
    const QString counts = QStringLiteral("%1 children visited on 1,000, %2 on 100,000")
                               .arg(few.visited)
                               .arg(many.visited);
    // Allows one copy of 100,000 children plus three times the small cache's count. A pass over
    // all children per change would come to some 500 million.
    QVERIFY2(many.visited <= 100000 + 3 * few.visited, qPrintable(counts));
    // The fixed limit is 5,000 × 20 × 4 = 400,000, or 80 children per change, so the test also
    // fails if both caches become slow together.
    QVERIFY2(many.visited - 100000 <= Changes * 20 * 4, qPrintable(counts));
}

QTEST_GUILESS_MAIN(TestChildEventGenerator)
#include "tst_childeventgenerator.moc"
