/*
 * Runs the same random writes against a ChildCache and a std::map sorted with KeyOrder::Less, and
 * compares the two after every write. The map is the reference, so the order it gives is right
 * only as far as KeyOrder is. The comparison covers contents and order through forEachChild(), the
 * count, the previous key and the lookup of single children.
 */
#include "childcache.h"

#include "keyorder.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>

class TestChildCache final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void agreesWithKeyOrder();
};

// The cache keeps its children in a QJsonObject, whose own order differs from key order for
// keys that read as integers. Random writes with keys on both sides of that line, compared
// with a map in key order: same children, same order, same previous keys.
void TestChildCache::agreesWithKeyOrder()
{
    // Sorted as text, "10" comes before "7" and "-1" before "-10"; as numbers it is the reverse.
    // 2147483647 is the largest 32-bit signed integer and the next key is one above it. The last
    // key needs two UTF-16 units.
    const QStringList keys{"-10",       "-1", "-x",         "0",          "007",
                           "7",         "10", "2147483647", "2147483648", "1700000000000000",
                           "1a",        "A",  "a",          "b",          "\u00e9",
                           "\U0001F600"};
    // The fixed seed makes a failing step number reproducible.
    QRandomGenerator random(1234);
    ChildCache cache;
    std::map<QString, int, KeyOrder::Less> model;

    for (int step = 0; step < 3000; ++step) {
        const QString key = keys.at(random.bounded(keys.size()));
        const int value = int(random.bounded(4)); // 0 removes
        QString what;
        // Step 0 is a replace, so the cache starts from a whole object; later replaces come every
        // hundred steps, 30 in total.
        if (step % 100 == 0) {
            QJsonObject whole;
            model.clear();
            for (const QString &k : keys) {
                if (random.bounded(2)) {
                    // At step 0 the stored value is 0. It is a real child here, unlike the 0 drawn
                    // above, which stands for removal.
                    whole.insert(k, step);
                    model[k] = step;
                }
            }
            cache.replace(whole);
            what = QStringLiteral("replace");
        } else {
            // A null value removes the child, and removing an absent one must do nothing, as with
            // erase() on the map.
            cache.setChild(key, value ? QJsonValue(value) : QJsonValue());
            if (value)
                model[key] = value;
            else
                model.erase(key);
            what = QStringLiteral("set %1 %2").arg(key).arg(value);
        }
        const QString context = QStringLiteral("step %1: %2").arg(step).arg(what);

        QStringList expected;
        for (const auto &[k, v] : model)
            expected.append(k + QLatin1Char('=') + QString::number(v));
        QStringList seen;
        cache.forEachChild([&](const QString &k, const QByteArray &json) {
            seen.append(k + QLatin1Char('=') + QString::fromUtf8(json));
            return true;
        });
        QVERIFY2(seen == expected, qPrintable(context + QStringLiteral(": ") + seen.join(u' ')));
        QCOMPARE(cache.childCount(), qsizetype(model.size()));
        // Asks for absent keys as well, since a new child's predecessor is needed for keys not
        // stored yet. lower_bound() finds the first key not below k, so the one before it is the
        // predecessor: with 7 and a stored, asking for 10 gives 7.
        for (const QString &k : keys) {
            const auto after = model.lower_bound(k);
            const std::optional<QString> previous =
                after == model.begin() ? std::nullopt : std::optional(std::prev(after)->first);
            QVERIFY2(cache.previousKey(k) == previous,
                     qPrintable(context + QStringLiteral(", ") + k));
            const auto found = model.find(k);
            // An absent child reads as a null value, not as an undefined one.
            QVERIFY2(cache.child(k) ==
                         (found == model.end() ? QJsonValue() : QJsonValue(found->second)),
                     qPrintable(context + QStringLiteral(", ") + k));
        }
    }
}

QTEST_GUILESS_MAIN(TestChildCache)
#include "tst_childcache.moc"
