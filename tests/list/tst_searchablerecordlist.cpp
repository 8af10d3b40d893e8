#include "deletetollgate.h"
#include "livelist.h"
#include "recordcarddelegate.h"
#include "searchablerecordlist.h"
#include "viewtcharges.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

namespace {

using Button = RecordCardDelegate::Button;

ChildSnapshot charge(const QString &key, const QString &city,
                     const QString &location = QStringLiteral("M62"))
{
    return ChildSnapshot(key, QJsonObject{{"id", "id-" + key},
                                          {"city", city},
                                          {"location", location},
                                          {"vehicle", "car"},
                                          {"price", "3"}});
}

// A list screen's body on its own window, fed by hand.
struct ListBody {
    explicit ListBody(const RecordListMembers &members)
        : list(members.fieldsRead)
        , widget(members, &list)
    {
        widget.resize(360, 640);
        widget.show();
        view = widget.findChild<QListView *>(QStringLiteral("recordList"));
        search = widget.findChild<QLineEdit *>(QStringLiteral("searchField"));
        delegate = view ? qobject_cast<RecordCardDelegate *>(view->itemDelegate()) : nullptr;
    }

    void loadCharges()
    {
        list.applyChildrenLoaded({charge("a", "Leeds"), charge("b", "York"), charge("c", "Hull")});
        list.applyValue();
    }

    QString shownKeys() const
    {
        QStringList keys;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            keys.append(view->model()->index(row, 0).data(LiveList::KeyRole).toString());
        return keys.join(u' ');
    }

    QRect rowRect(int row) const { return view->visualRect(view->model()->index(row, 0)); }
    QPoint buttonCentre(int row, Button button) const
    {
        return delegate->buttonRect(rowRect(row), button).center();
    }

    LiveList list;
    SearchableRecordList widget;
    QListView *view = nullptr;
    QLineEdit *search = nullptr;
    RecordCardDelegate *delegate = nullptr;
};

} // namespace

class TestSearchableRecordList final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void showsNothingUntilLoaded();
    void typingFilters();
    void cardButtons_data();
    void cardButtons();
    void leavingCardStillWorks();
    void keyboard();
    void noActions();
    void cardPainting();
};

void TestSearchableRecordList::layout()
{
    ListBody screen(DeleteToolGate::listMembers());
    QVERIFY(screen.view && screen.search && screen.delegate);
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));

    QCOMPARE(screen.search->placeholderText(), "Search");
    QCOMPARE(screen.search->actions().size(), 1); // the search icon
    const QRect search = screen.search->geometry();
    QCOMPARE(search.topLeft(), QPoint(10, 10));
    QCOMPARE(search.width(), screen.widget.width() - 20);
    const QRect list = screen.view->geometry();
    QCOMPARE(list.top(), search.bottom() + 1 + 15);
    QCOMPARE(list.left(), 0);
    QCOMPARE(list.width(), screen.widget.width());
    QCOMPARE(list.bottom(), screen.widget.height() - 1);
    QVERIFY(screen.view->uniformItemSizes());

    // Cards sit 10 from the left and 12 from the top and right of their row, rows stack without
    // gaps, and a long text does not make a card taller.
    screen.list.applyChildrenLoaded(
        {charge("a", "Leeds"), charge("b", "York", QString(300, u'W'))});
    screen.list.applyValue();
    const QRect first = screen.rowRect(0);
    const QRect second = screen.rowRect(1);
    QCOMPARE(second.top(), first.bottom() + 1);
    QCOMPARE(second.height(), first.height());
    QCOMPARE(first.width(), screen.view->viewport()->width());
    QCOMPARE(screen.delegate->cardRect(first), first.adjusted(10, 12, -12, 0));
    const QRect deleteButton = screen.delegate->buttonRect(first, Button::Delete);
    const QRect editButton = screen.delegate->buttonRect(first, Button::Edit);
    QVERIFY(screen.delegate->cardRect(first).contains(deleteButton | editButton));
    QCOMPARE(deleteButton.right() + 1, editButton.left());
}

void TestSearchableRecordList::showsNothingUntilLoaded()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.list.applyChildAdded(charge("a", "Leeds"), std::nullopt);
    screen.list.applyChildAdded(charge("b", "York"), QStringLiteral("a"));
    QCOMPARE(screen.view->model()->rowCount(), 0);
    screen.list.applyValue();
    QCOMPARE(screen.shownKeys(), "a b");
}

// A client's look-up opens blank, shows what matches while something is typed, and blanks
// again when the box is cleared.
void TestSearchableRecordList::typingFilters()
{
    ListBody screen(viewcharges::listMembers());
    screen.loadCharges();
    QCOMPARE(screen.shownKeys(), "");
    QTest::keyClicks(screen.search, QStringLiteral("L"));
    QCOMPARE(screen.shownKeys(), "a c");
    QTest::keyClicks(screen.search, QStringLiteral("e"));
    QCOMPARE(screen.shownKeys(), "a");
    screen.list.applyChildAdded(charge("d", "Lee on Solent"), QStringLiteral("c"));
    screen.list.applyChildAdded(charge("e", "Ely"), QStringLiteral("d"));
    QCOMPARE(screen.shownKeys(), "a d");
    QTest::keyClick(screen.search, Qt::Key_Backspace);
    QTest::keyClick(screen.search, Qt::Key_Backspace);
    QCOMPARE(screen.shownKeys(), "");
}

void TestSearchableRecordList::cardButtons_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("edited");

    QTest::newRow("delete on the second card") << "delete b" << QStringList{"b"} << QStringList{};
    QTest::newRow("edit on the third card") << "edit c" << QStringList{} << QStringList{"c"};
    QTest::newRow("the card itself") << "body a" << QStringList{} << QStringList{};
    QTest::newRow("pressed on delete, let go on edit")
        << "drag b" << QStringList{} << QStringList{};
    QTest::newRow("delete twice quickly") << "double b" << QStringList{"b", "b"} << QStringList{};
    QTest::newRow("delete twice quickly, second press seen")
        << "double-pressed b" << QStringList{"b", "b"} << QStringList{};
}

void TestSearchableRecordList::cardButtons()
{
    QFETCH(QString, gesture);
    QFETCH(QStringList, deleted);
    QFETCH(QStringList, edited);

    ListBody screen(DeleteToolGate::listMembers());
    screen.loadCharges();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);
    QSignalSpy edits(&screen.widget, &SearchableRecordList::editRequested);

    const QString action = gesture.section(u' ', 0, 0);
    const int row = gesture.section(u' ', 1, 1).at(0).unicode() - u'a';
    QWidget *viewport = screen.view->viewport();
    if (action == u"delete") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, screen.buttonCentre(row, Button::Delete));
    } else if (action == u"edit") {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, screen.buttonCentre(row, Button::Edit));
    } else if (action == u"body") {
        QTest::mouseClick(viewport, Qt::LeftButton, {},
                          screen.delegate->cardRect(screen.rowRect(row)).center());
    } else if (action == u"drag") {
        QTest::mousePress(viewport, Qt::LeftButton, {}, screen.buttonCentre(row, Button::Delete));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, screen.buttonCentre(row, Button::Edit));
    } else if (action.startsWith(u"double")) {
        // A double click, with or without the second press before the double-click event.
        const QPoint at = screen.buttonCentre(row, Button::Delete);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        if (action == u"double-pressed")
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
    QCoreApplication::processEvents();

    QStringList deletedKeys;
    for (const QList<QVariant> &signal : deletes) {
        deletedKeys.append(signal.at(0).toString());
        QCOMPARE(signal.at(1).value<ChildSnapshot>().child("id").text(),
                 "id-" + signal.at(0).toString());
    }
    QStringList editedKeys;
    for (const QList<QVariant> &signal : edits)
        editedKeys.append(signal.at(0).toString());
    QCOMPARE(deletedKeys, deleted);
    QCOMPARE(editedKeys, edited);
}

// For the 300 ms a removed card stays, its buttons still work.
void TestSearchableRecordList::leavingCardStillWorks()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.loadCharges();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);

    screen.list.applyChildRemoved(charge("b", "York"));
    QTest::mouseClick(screen.view->viewport(), Qt::LeftButton, {},
                      screen.buttonCentre(1, Button::Delete));
    QTRY_COMPARE(deletes.count(), 1);
    QCOMPARE(deletes.at(0).at(0).toString(), "b");
    QTRY_COMPARE(screen.shownKeys(), "a c");
}

// Tab reaches the list; Delete and Enter act on the current card.
void TestSearchableRecordList::keyboard()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.loadCharges();
    QApplication::setActiveWindow(&screen.widget);
    QVERIFY(QTest::qWaitForWindowActive(&screen.widget));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);
    QSignalSpy edits(&screen.widget, &SearchableRecordList::editRequested);

    screen.search->setFocus();
    QTest::keyClick(screen.search, Qt::Key_Tab);
    QTRY_VERIFY(screen.view->hasFocus());
    screen.view->setCurrentIndex(screen.view->model()->index(0, 0));
    QTest::keyClick(screen.view, Qt::Key_Down);
    QTest::keyClick(screen.view, Qt::Key_Delete);
    QTest::keyClick(screen.view, Qt::Key_Down);
    QTest::keyClick(screen.view, Qt::Key_Return);
    QTest::keyClick(screen.view, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::processEvents();
    QCOMPARE(deletes.count(), 1);
    QCOMPARE(deletes.at(0).at(0).toString(), "b");
    QCOMPARE(edits.count(), 2);
    QCOMPARE(edits.at(0).at(0).toString(), "c");
}

void TestSearchableRecordList::noActions()
{
    ListBody screen(viewcharges::listMembers());
    screen.loadCharges();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    QTest::keyClicks(screen.search, QStringLiteral("l"));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);
    QSignalSpy edits(&screen.widget, &SearchableRecordList::editRequested);

    const QRect card = screen.delegate->cardRect(screen.rowRect(0));
    QTest::mouseClick(screen.view->viewport(), Qt::LeftButton, {},
                      card.bottomRight() - QPoint(20, 10));
    screen.view->setCurrentIndex(screen.view->model()->index(0, 0));
    QTest::keyClick(screen.view, Qt::Key_Delete);
    QTest::keyClick(screen.view, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(deletes.count() + edits.count(), 0);
    // Without actions a card is only as tall as its line of texts.
    ListBody withActions(DeleteToolGate::listMembers());
    withActions.loadCharges();
    QVERIFY(screen.rowRect(0).height() < withActions.rowRect(0).height());
}

// A white card, its blue shadow below and to the right, including under the last card, and the
// badge's blue frame.
void TestSearchableRecordList::cardPainting()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.loadCharges();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    const QImage image = screen.view->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const auto pixel = [&image, ratio](const QPoint &point) {
        return image.pixel(QPointF(point * ratio).toPoint());
    };
    const auto bluish = [](QRgb colour) { return qBlue(colour) - qRed(colour) > 60; };

    for (int row = 0; row < 3; ++row) {
        const QRect card = screen.delegate->cardRect(screen.rowRect(row));
        QCOMPARE(pixel(card.topRight() + QPoint(-3, 3)), qRgb(255, 255, 255));
        QVERIFY2(bluish(pixel(card.bottomRight() + QPoint(3, 3))),
                 qPrintable(QString::number(row)));
        QVERIFY(!bluish(pixel(QPoint(2, card.center().y()))));
        // The badge frame starts 10 inside the card.
        const QRgb frame = pixel(QPoint(card.left() + 11, card.top() + 40));
        QVERIFY2(bluish(frame) && qRed(frame) < 0x50,
                 qPrintable(QColor(frame).name() + " in row " + QString::number(row)));
    }
}

QTEST_MAIN(TestSearchableRecordList)
#include "tst_searchablerecordlist.moc"
