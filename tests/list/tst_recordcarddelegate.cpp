#include "deletetoolgate.h"
#include "livelist.h"
#include "recordcarddelegate.h"
#include "recordfilterproxy.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

using Button = RecordCardDelegate::Button;

ChildSnapshot charge(const QString &key)
{
    return ChildSnapshot(key, QJsonObject{{"id", key},
                                          {"city", "city of " + key},
                                          {"location", "M62"},
                                          {"vehicle", "car"},
                                          {"price", "3"}});
}

constexpr int kRowHeight = 120;
constexpr int kWidth = 400;
// Where the view's viewport lies on screen.
const QPoint kScreenOffset(300, 200);

QRect rowRect(int row)
{
    return QRect(0, row * kRowHeight, kWidth, kRowHeight);
}

// The delegate fed mouse events as a view would, with no view: the row under the pointer is
// whatever row the numbers say, which is what a view that does not hold still would deliver.
struct Cards {
    Cards()
        : members(DeleteToolGate::listMembers())
        , list(members.fieldsRead)
        , delegate(members.card, members.hasActions)
    {
        list.setRemovalDelay(std::chrono::milliseconds(0));
        proxy.setSourceModel(&list);
        proxy.setFilter(members.filterFor({}));
    }

    bool mouse(QEvent::Type type, int row, Button button)
    {
        const QPoint at = delegate.buttonRect(rowRect(row), button).center();
        QMouseEvent event(type, at, at + kScreenOffset, Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QStyleOptionViewItem option;
        option.rect = rowRect(row);
        // Public in the base class, as the view calls it.
        QAbstractItemDelegate &base = delegate;
        return base.editorEvent(&event, &proxy, option, proxy.index(row, 0));
    }

    QString keyAt(int row) const { return proxy.index(row, 0).data(LiveList::KeyRole).toString(); }

    RecordListMembers members;
    LiveList list;
    RecordFilterProxy proxy;
    RecordCardDelegate delegate;
};

} // namespace

class TestRecordCardDelegate final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pressedCardIsTheOneActedOn_data();
    void pressedCardIsTheOneActedOn();
};

void TestRecordCardDelegate::pressedCardIsTheOneActedOn_data()
{
    QTest::addColumn<QString>("change"); // what happens between the press and the release
    QTest::addColumn<QString>("button");

    QTest::newRow("nothing") << ""
                             << "delete";
    QTest::newRow("a row arrives above") << "+x"
                                         << "delete";
    QTest::newRow("two rows arrive above") << "+x +y@x"
                                           << "delete";
    QTest::newRow("a row above goes") << "-b"
                                      << "delete";
    QTest::newRow("a row arrives above, another goes") << "+x -a -b"
                                                       << "delete";
    QTest::newRow("the pressed card changes") << "~d"
                                              << "edit";
    QTest::newRow("a row arrives above an edit") << "+x"
                                                 << "edit";
    QTest::newRow("the pressed card goes") << "-d"
                                           << "delete";
    QTest::newRow("every row goes") << "-a -b -c -d -e -f"
                                    << "delete";
}

// A press on a card's button acts on that card, by key, whatever rows come and go before the
// release; the release lands on the same spot of the screen, over whichever row is there now.
void TestRecordCardDelegate::pressedCardIsTheOneActedOn()
{
    QFETCH(QString, change);
    QFETCH(QString, button);

    Cards cards;
    QAbstractItemModelTester listTester(&cards.list,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&cards.proxy,
                                         QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<ChildSnapshot> children;
    for (const char *key : {"a", "b", "c", "d", "e", "f"})
        children.append(charge(QString::fromLatin1(key)));
    cards.list.applyChildrenLoaded(children);
    cards.list.applyValue();
    QSignalSpy deletes(&cards.delegate, &RecordCardDelegate::deleteRequested);
    QSignalSpy edits(&cards.delegate, &RecordCardDelegate::editRequested);

    const int row = 3;
    const Button pressed = button == u"edit" ? Button::Edit : Button::Delete;
    QCOMPARE(cards.keyAt(row), "d");
    QVERIFY(cards.mouse(QEvent::MouseButtonPress, row, pressed));

    for (const QString &event : change.split(u' ', Qt::SkipEmptyParts)) {
        const QString key = event.mid(1).section(u'@', 0, 0);
        const QString after = event.section(u'@', 1);
        if (event.startsWith(u'+')) {
            cards.list.applyChildAdded(charge(key),
                                       after.isEmpty() ? std::nullopt : std::optional(after));
        } else if (event.startsWith(u'-')) {
            cards.list.applyChildRemoved(charge(key));
        } else {
            ChildSnapshot changed(key, QJsonObject{{"id", key}, {"city", "changed"}});
            cards.list.applyChildChanged(changed);
        }
    }
    // Released over row 3 if there still is one, else as the view reports it: without a row.
    if (cards.proxy.rowCount() > row) {
        QVERIFY(cards.mouse(QEvent::MouseButtonRelease, row, pressed));
    } else {
        const QPoint at = cards.delegate.buttonRect(rowRect(row), pressed).center();
        const QMouseEvent release(QEvent::MouseButtonRelease, at, at + kScreenOffset,
                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QVERIFY(cards.delegate.releasePress(release));
    }

    QSignalSpy &acted = pressed == Button::Delete ? deletes : edits;
    QSignalSpy &other = pressed == Button::Delete ? edits : deletes;
    QTRY_COMPARE(acted.count(), 1);
    QCOMPARE(acted.at(0).at(0).toString(), "d");
    const auto record = acted.at(0).at(1).value<ChildSnapshot>();
    QCOMPARE(record.key(), "d");
    // The record as the card holds it at the release, or as pressed once it has gone.
    QCOMPARE(record.child("city").text(), change == u"~d" ? "changed" : "city of d");
    QCOMPARE(other.count(), 0);

    // A second release without a press does nothing.
    QVERIFY(!cards.mouse(QEvent::MouseButtonRelease, 0, pressed));
    QCoreApplication::processEvents();
    QCOMPARE(acted.count(), 1);
}

QTEST_MAIN(TestRecordCardDelegate)
#include "tst_recordcarddelegate.moc"
