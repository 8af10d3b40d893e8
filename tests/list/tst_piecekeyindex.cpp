// The flat index from a key's hash to the pieces that may hold the key: against a plain map of
// the same slots, through growth, removals, moves and hashes shared by many keys.
#include "piecekeyindex.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>
#include <set>

class TestPieceKeyIndex final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsAPlainMap_data();
    void followsAPlainMap();
};

void TestPieceKeyIndex::followsAPlainMap_data()
{
    QTest::addColumn<quint32>("hashes"); // how many distinct hashes the keys fall into
    QTest::newRow("distinct hashes") << quint32(0);
    QTest::newRow("eight hashes for every key") << quint32(8);
    QTest::newRow("one hash for every key") << quint32(1);
}

void TestPieceKeyIndex::followsAPlainMap()
{
    QFETCH(quint32, hashes);
    const char pieces[5] = {};
    const auto pieceAt = [&pieces](int i) -> const void * { return &pieces[i]; };
    PieceKeyIndex index;
    std::multiset<std::pair<quint32, const void *>> expected;
    QRandomGenerator random(3);
    const auto hashOf = [hashes](quint32 key) { return hashes ? key % hashes : key * 2654435761u; };

    for (int step = 0; step < 20000; ++step) {
        const quint32 hash = hashOf(random.bounded(3000u));
        const int action = int(random.bounded(10u));
        if (action < 5 || expected.empty()) {
            const void *piece = pieceAt(int(random.bounded(5u)));
            index.insert(hash, piece);
            expected.insert({hash, piece});
        } else {
            auto it = expected.begin();
            std::advance(it, random.bounded(quint32(std::min<size_t>(expected.size(), 50))));
            const auto [h, piece] = *it;
            expected.erase(it);
            if (action < 8) {
                index.remove(h, piece);
            } else {
                const void *to = pieceAt(int(random.bounded(5u)));
                index.move(h, piece, to);
                expected.insert({h, to});
            }
        }
        if (step % 500 != 0)
            continue;
        QCOMPARE(index.size(), qsizetype(expected.size()));
        // For every hash, find() offers exactly the pieces that hold a slot of it.
        for (quint32 h = 0; h < (hashes ? hashes : 50u); ++h) {
            const quint32 probe = hashes ? h : hashOf(h);
            for (int p = 0; p < 5; ++p) {
                const bool held = expected.count({probe, pieceAt(p)}) > 0;
                const void *found =
                    index.find(probe, [&](const void *piece) { return piece == pieceAt(p); });
                QCOMPARE(found != nullptr, held);
            }
        }
    }
    index.clear();
    QCOMPARE(index.size(), 0);
    QVERIFY(!index.find(hashOf(1), [](const void *) { return true; }));
}

QTEST_GUILESS_MAIN(TestPieceKeyIndex)
#include "tst_piecekeyindex.moc"
