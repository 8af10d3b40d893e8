/*
 * Drives a searchable list of cards from both ends, feeding records in at one and using mouse and
 * keyboard at the other, and checks what shows, where it stands and which requests come out.
 * ListBody puts child events into a LiveList by hand, the SearchableRecordList shows that list,
 * and the tests read the results from the view's model, the delegate's rectangles and the widget's
 * signals. Cards appear only once applyValue() has followed the children. Layouts are posted and
 * removals delayed, so a test forces the layout, runs the event loop or polls before it compares.
 * Two kinds of list take part: one with delete and edit buttons, and a look-up without them that
 * stays blank until something is typed.
 */
#include "applanguage.h"
#include "deletetoolgate.h"
#include "livelist.h"
#include "recordcarddelegate.h"
#include "recordlistview.h"
#include "searchablerecordlist.h"
#include "viewcharges.h"

#include <QApplication>
#include <QHelpEvent>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

namespace {

using Button = RecordCardDelegate::Button;

// The record's id is "id-" and the key, so key "b" carries "id-b"; a test can thus tell whether a
// signal brought the record that belongs to its key.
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
    // The list must know which fields to read before the widget is built on it. Showing the widget
    // here lets the tests ask for visibility and geometry straight away.
    explicit ListBody(const RecordListMembers &members)
        : list(members.fieldsRead)
        , widget(members, &list)
    {
        widget.resize(360, 640);
        widget.show();
        // The parts are found by object name, so renaming one in the widget leaves a null pointer
        // here; layout() verifies all three. The delegate also stays null when the view has one of
        // another class.
        view = widget.findChild<QListView *>(QStringLiteral("recordList"));
        search = widget.findChild<QLineEdit *>(QStringLiteral("searchField"));
        delegate = view ? qobject_cast<RecordCardDelegate *>(view->itemDelegate()) : nullptr;
    }

    // Rows 0, 1 and 2 are a, b and c, an order the tests rely on when they turn a key into a row.
    // applyValue() ends the load; without it nothing would show.
    void loadCharges()
    {
        list.applyChildrenLoaded({charge("a", "Leeds"), charge("b", "York"), charge("c", "Hull")});
        list.applyValue();
    }

    // Reads the view's model rather than the LiveList, so the filter and the removal delay have
    // had their effect. Keys stand in row order, as in "a b c", and an empty view gives "".
    QString shownKeys() const
    {
        QStringList keys;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            keys.append(view->model()->index(row, 0).data(LiveList::KeyRole).toString());
        return keys.join(u' ');
    }

    // In viewport coordinates, so the result changes with scrolling and has to be asked for again
    // after each change of the list.
    QRect rowRect(int row) const { return view->visualRect(view->model()->index(row, 0)); }
    QPoint buttonCentre(int row, Button button) const
    {
        return delegate->buttonRect(rowRect(row), button).center();
    }

    // Declared ahead of the widget, which holds a pointer to it: the list is built first and
    // destroyed last.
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
    void statusLine_data();
    void statusLine();
    void cardButtons_data();
    void cardButtons();
    void leavingCardStillWorks();
    void cardsHoldStill_data();
    void cardsHoldStill();
    void keyboard();
    void keyboardDeleteGoesOn();
    void noActions();
    void cardTextWhole_data();
    void cardTextWhole();
    void escapeClearsTheSearchFirst();
    void keyboardDeleteOfTheTopCardLeavesNoGap();
    void connectionLineMovesNoCard_data();
    void connectionLineMovesNoCard();
    void cardPainting();
};

void TestSearchableRecordList::layout()
{
    ListBody screen(DeleteToolGate::listMembers());
    QVERIFY(screen.view && screen.search && screen.delegate);
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));

    // Loaded, so that no status line stands between the search box and the cards.
    screen.list.applyChildrenLoaded(
        {charge("a", "Leeds"), charge("b", "York", QString(300, u'W'))});
    screen.list.applyValue();
    // Loading takes the status line away, which only posts a new layout. Running it here makes the
    // geometry below the settled one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(screen.widget.statusText().isEmpty());
    QCOMPARE(screen.search->placeholderText(), "Search");
    QCOMPARE(screen.search->actions().size(), 1); // the search icon
    const QRect search = screen.search->geometry();
    QCOMPARE(search.topLeft(), QPoint(10, 10));
    // A margin of 10 on both sides: 340 in the window's 360.
    QCOMPARE(search.width(), screen.widget.width() - 20);
    const QRect list = screen.view->geometry();
    // QRect::bottom() is the last pixel inside, so bottom() + 1 is the first one below the box; 15
    // blank pixels follow.
    QCOMPARE(list.top(), search.bottom() + 1 + 15);
    QCOMPARE(list.left(), 0);
    QCOMPARE(list.width(), screen.widget.width());
    QCOMPARE(list.bottom(), screen.widget.height() - 1);
    QVERIFY(screen.view->uniformItemSizes());

    // Cards sit 10 from the left and 12 from the top and right of their row, rows stack without
    // gaps, and a long text does not make a card taller.
    const QRect first = screen.rowRect(0);
    const QRect second = screen.rowRect(1);
    // The second row has a text of 300 letters, so equal heights show that the text does not wrap
    // the card taller. No pixel lies between the rows, since the space between cards belongs to
    // the row below.
    QCOMPARE(second.top(), first.bottom() + 1);
    QCOMPARE(second.height(), first.height());
    QCOMPARE(first.width(), screen.view->viewport()->width());
    // The card reaches the bottom of its row, and the 12 blank pixels under it are the top margin
    // of the next row. In a viewport 360 wide the card is 360 - 10 - 12 = 338 wide.
    QCOMPARE(screen.delegate->cardRect(first), first.adjusted(10, 12, -12, 0));
    const QRect deleteButton = screen.delegate->buttonRect(first, Button::Delete);
    const QRect editButton = screen.delegate->buttonRect(first, Button::Edit);
    QVERIFY(screen.delegate->cardRect(first).contains(deleteButton | editButton));
    // The buttons touch, delete on the left and edit on the right, so a small slip of the pointer
    // leads from one to the other; the drag case in cardButtons() covers that.
    QCOMPARE(deleteButton.right() + 1, editButton.left());
}

// Children may arrive one by one before the load is complete; they are kept back until
// applyValue() and then show together. The second argument is the key of the card before the new
// one, and nullopt puts it first.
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
    // The match ignores case and looks anywhere in the city: "L" finds Leeds and Hull, not York.
    // With "Le" Hull drops out.
    QTest::keyClicks(screen.search, QStringLiteral("L"));
    QCOMPARE(screen.shownKeys(), "a c");
    QTest::keyClicks(screen.search, QStringLiteral("e"));
    QCOMPARE(screen.shownKeys(), "a");
    // Cards that arrive while a text stands in the box are filtered as well: "Lee on Solent"
    // contains "le", while "Ely" has the two letters the other way round and stays hidden.
    screen.list.applyChildAdded(charge("d", "Lee on Solent"), QStringLiteral("c"));
    screen.list.applyChildAdded(charge("e", "Ely"), QStringLiteral("d"));
    QCOMPARE(screen.shownKeys(), "a d");
    // The first Backspace leaves "L", the second an empty box, and the look-up is blank again
    // although four of its records would match no text at all or any.
    QTest::keyClick(screen.search, Qt::Key_Backspace);
    QTest::keyClick(screen.search, Qt::Key_Backspace);
    QCOMPARE(screen.shownKeys(), "");
}

void TestSearchableRecordList::statusLine_data()
{
    QTest::addColumn<bool>("lookUp");    // the client's charge look-up, else the admin's list
    QTest::addColumn<QString>("events"); // "load" (three charges), "empty" (loaded, none), ""
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("source"); // the feeder's message, "" for none
    QTest::addColumn<QString>("status");
    // Compared only in the rows that have a source message; in the others it merely repeats the
    // status.
    QTest::addColumn<QString>("own"); // the status once the feeder's message is taken back

    const QString hint = QStringLiteral("Type a part of a city to see its toll-gate charges.");
    const QString broken = QStringLiteral("The list could not be loaded: no database");
    QTest::newRow("loading") << false << ""
                             << ""
                             << ""
                             << "Loading\u2026"
                             << "Loading\u2026";
    QTest::newRow("cards show") << false << "load"
                                << ""
                                << ""
                                << ""
                                << "";
    QTest::newRow("nothing there yet") << false << "empty"
                                       << ""
                                       << ""
                                       << "There is nothing here yet."
                                       << "There is nothing here yet.";
    QTest::newRow("no match") << false << "load"
                              << "Wien"
                              << ""
                              << "Nothing matches \u201cWien\u201d."
                              << "Nothing matches \u201cWien\u201d.";
    // One card is enough to keep the line empty: "le" leaves Leeds, and a partly filtered list
    // needs no explanation.
    QTest::newRow("some match") << false << "load"
                                << "le"
                                << ""
                                << ""
                                << "";
    QTest::newRow("look-up waits for typing") << true << "load"
                                              << ""
                                              << "" << hint << hint;
    QTest::newRow("look-up waits, even while loading") << true << ""
                                                       << ""
                                                       << "" << hint << hint;
    // Typing replaces the hint by the state of the load: an unfinished load is reported as
    // loading, not as "nothing matches".
    QTest::newRow("look-up typed, still loading") << true << ""
                                                  << "x"
                                                  << ""
                                                  << "Loading\u2026"
                                                  << "Loading\u2026";
    QTest::newRow("look-up, no match") << true << "load"
                                       << "x"
                                       << ""
                                       << "Nothing matches \u201cx\u201d."
                                       << "Nothing matches \u201cx\u201d.";
    // The feeder's message takes precedence over the list's own text. Once withdrawn, the list is
    // still waiting for its data and says so again.
    QTest::newRow("could not load") << false << ""
                                    << "" << broken << broken << "Loading\u2026";
    QTest::newRow("source message over cards") << false << "load"
                                               << "" << broken << broken << "";
    QTest::newRow("source message over a look-up") << true << ""
                                                   << "" << broken << broken << hint;
}

// The line between the search box and the cards says why no card shows, or what the feeder says.
void TestSearchableRecordList::statusLine()
{
    QFETCH(bool, lookUp);
    QFETCH(QString, events);
    QFETCH(QString, typed);
    QFETCH(QString, source);
    QFETCH(QString, status);
    QFETCH(QString, own);

    ListBody screen(lookUp ? viewcharges::listMembers() : DeleteToolGate::listMembers());
    // Attached after the widget has been built and shown, so a text set by then is not recorded.
    // In a case that ends with that same text the spy may be empty, hence the check before
    // changes.last() below.
    QSignalSpy changes(&screen.widget, &SearchableRecordList::statusTextChanged);
    if (events == u"load")
        screen.loadCharges();
    else if (events == u"empty")
        screen.list.applyValue();
    QTest::keyClicks(screen.search, typed);
    // An empty source stands for no message even with the Problem tone, so the cases without one
    // go through the same call.
    screen.widget.setSourceMessage(source, SearchableRecordList::Tone::Problem);

    QCOMPARE(screen.widget.statusText(), status);
    auto *line = screen.widget.findChild<QLabel *>(QStringLiteral("listStatus"));
    QVERIFY(line);
    // The label is hidden when there is nothing to say, not just emptied, so that it takes no room
    // above the cards.
    QCOMPARE(line->isVisible(), !status.isEmpty());
    if (!status.isEmpty())
        QCOMPARE(line->text(), status);
    if (!changes.isEmpty())
        QCOMPARE(changes.last().at(0).toString(), status);

    // A message taken back leaves the list's own explanation.
    if (!source.isEmpty()) {
        screen.widget.setSourceMessage({});
        QCOMPARE(screen.widget.statusText(), own);
    }
}

void TestSearchableRecordList::cardButtons_data()
{
    // An action and the key of a card, parted by a space; the two lists that follow name the keys
    // expected in the signals, in order.
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QStringList>("deleted");
    QTest::addColumn<QStringList>("edited");

    QTest::newRow("delete on the second card") << "delete b" << QStringList{"b"} << QStringList{};
    QTest::newRow("edit on the third card") << "edit c" << QStringList{} << QStringList{"c"};
    QTest::newRow("the card itself") << "body a" << QStringList{} << QStringList{};
    // A click counts only if press and release meet the same button, so this asks for neither a
    // deletion nor an edit.
    QTest::newRow("pressed on delete, let go on edit")
        << "drag b" << QStringList{} << QStringList{};
    // Each of the two clicks asks for a deletion, and both name b: the card is still there, since
    // nothing has removed it from the list.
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
    // Turns the key into its row: "delete b" gives 'b' - 'a' = 1. This holds for one-letter keys
    // loaded in alphabetical order, as loadCharges() does.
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
        // Both points are on the same card, so only the button differs between press and release.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, screen.buttonCentre(row, Button::Edit));
    } else if (action.startsWith(u"double")) {
        // A double click, with or without the second press before the double-click event.
        const QPoint at = screen.buttonCentre(row, Button::Delete);
        // The first click is complete before the double-click event comes; that event then has to
        // act as the second press, whether or not a plain press went before it.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        if (action == u"double-pressed")
            QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    }
    // Delivers whatever the clicks have queued before the spies are read, so that a surplus
    // request is counted too.
    QCoreApplication::processEvents();

    QStringList deletedKeys;
    for (const QList<QVariant> &signal : deletes) {
        deletedKeys.append(signal.at(0).toString());
        // The signal carries the key and the record; for key b the record must be the one with
        // "id-b".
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

    // The row is not taken out at once: b is still row 1 when the click follows, and only the
    // polling at the end sees it gone. The click must therefore come within the removal delay.
    screen.list.applyChildRemoved(charge("b", "York"));
    QTest::mouseClick(screen.view->viewport(), Qt::LeftButton, {},
                      screen.buttonCentre(1, Button::Delete));
    QTRY_COMPARE(deletes.count(), 1);
    QCOMPARE(deletes.at(0).at(0).toString(), "b");
    QTRY_COMPARE(screen.shownKeys(), "a c");
}

void TestSearchableRecordList::cardsHoldStill_data()
{
    QTest::addColumn<int>("rows");           // k00, k01, ...
    QTest::addColumn<int>("scrolledTo");     // the row at the top of the view, a quarter cut off
    QTest::addColumn<QString>("pressed");    // the card whose delete button is held, "" none
    QTest::addColumn<QStringList>("events"); // "+x" first, "+x@k" after k, "-k", "~k", ">k@p"
    // The cards in sight that stay where they are, "*" for all that are still there; cards
    // beyond a change between them and the held card are pushed aside.
    QTest::addColumn<QString>("still");

    // Rows are scrolled to rather than pixels, so that the cards in sight are the same whatever
    // the fonts make a card's height: k10 at the top, k13 among the cards in sight.
    const QStringList around = {"+n1", "+n2@k03", "-k02", "~k12", "+n3@k20", "-k00", ">k01@k25"};
    // Of these events, two insertions land above k10, and two removals and a move away take rows
    // from there: 10 + 2 - 3 = 9 rows instead of 10. The scroll value has to drop by one row's
    // height for the cards in sight to stay. The change to k12 alters its text only.
    QTest::newRow("scrolled, button held, rows around") << 30 << 10 << "k13" << around << "*";
    QTest::newRow("scrolled, no pointer, rows around") << 30 << 10 << "" << around << "*";
    // The removal of k11 lies above the held card, so the space closes from above and k10 is the
    // one that moves. The new card after k14 pushes down what follows it, so k14 itself can stay.
    QTest::newRow("scrolled, button held, a card in sight goes above it")
        << 30 << 10 << "k13" << QStringList{"-k11", "+n1@k14"} << "k12 k13 k14";
    // With the held card gone, those above it keep their places and the ones below close up.
    QTest::newRow("scrolled, button held, the held card goes")
        << 30 << 10 << "k13" << QStringList{"-k13"} << "k10 k11 k12";
    // Being at the very top is no exception: the new cards go in above the view, and k00 stays at
    // its place instead of being pushed down.
    QTest::newRow("at the top, button held, rows arrive first")
        << 30 << 0 << "k02" << QStringList{"+n1", "+n2@n1"} << "*";
    QTest::newRow("at the top, no pointer, a row arrives first")
        << 30 << 0 << "" << QStringList{"+n1"} << "*";
    // Three cards, k00 to k02, in a list taller than them.
    QTest::newRow("short list, button held, rows arrive above")
        << 3 << 0 << "k02" << QStringList{"+n1", "+n2@k00"} << "k01 k02";
    // Scrolling alone cannot do this: the list is shorter than its view and now loses a row above
    // the held card.
    QTest::newRow("short list, button held, the first row goes")
        << 3 << 0 << "k02" << QStringList{"-k00"} << "k01 k02";
    // The orders are n1 k00 k01 k02, then n1 k01 k02, k01 k02, k02 k01 and at last k02 n2 k01.
    // Just the held card goes through all of it without being moved.
    QTest::newRow("short list, button held, rows come and go")
        << 3 << 0 << "k02" << QStringList{"+n1", "-k00", "-n1", ">k01@k02", "+n2@k02"} << "k02";
}

// Rows inserted, removed, changed and moved around the cards in sight leave those cards where
// they are; a delete button held meanwhile deletes the card it was pressed on.
void TestSearchableRecordList::cardsHoldStill()
{
    QFETCH(int, rows);
    QFETCH(int, scrolledTo);
    QFETCH(QString, pressed);
    QFETCH(QStringList, events);
    QFETCH(QString, still);

    ListBody screen(DeleteToolGate::listMembers());
    // With the usual delay the removed cards would still be in the list when the positions are
    // compared, as nothing here waits for them to go.
    screen.list.setRemovalDelay(std::chrono::milliseconds(0));
    QList<ChildSnapshot> children;
    // Two digits with a leading zero, k07 for 7, so that every key has the same form and the
    // number after the k is the row at the start.
    for (int i = 0; i < rows; ++i)
        children.append(charge(QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')), "Leeds"));
    screen.list.applyChildrenLoaded(children);
    screen.list.applyValue();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    // Laid out now, because the scroll bar has no full range before that and would cut the value
    // set below.
    screen.view->doItemsLayout();
    const QRect topCard = screen.rowRect(scrolledTo);
    // The view is still unscrolled, so top() is the row's offset in the content. If rows were 120
    // high, row 10 would start at 1200 and the bar go to 1230. Row 0 means the very top, without
    // the quarter.
    const int scrolledBy = scrolledTo == 0 ? 0 : topCard.top() + topCard.height() / 4;
    screen.view->verticalScrollBar()->setValue(scrolledBy);
    // A scroll bar cuts a value beyond its range without a word; then another card than the
    // intended one would be at the top.
    QCOMPARE(screen.view->verticalScrollBar()->value(), scrolledBy);
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);

    // Where each card in sight is, in the widget.
    const auto cardsInSight = [&screen] {
        // From key to top edge, for cards seen wholly or in part. The edge is taken in the widget,
        // not in the viewport, because the viewport may itself be shifted inside the view; what
        // has to stay is the place on the screen.
        QMap<QString, int> tops;
        const QRect sight = screen.view->viewport()->rect();
        for (int row = 0; row < screen.view->model()->rowCount(); ++row) {
            const QModelIndex index = screen.view->model()->index(row, 0);
            const QRect rect = screen.view->visualRect(index);
            if (rect.intersects(sight)) {
                tops.insert(index.data(LiveList::KeyRole).toString(),
                            screen.view->viewport()->mapTo(&screen.widget, rect.topLeft()).y());
            }
        }
        return tops;
    };
    const QMap<QString, int> before = cardsInSight();
    // With fewer than two cards in sight the comparison at the end would prove little.
    QVERIFY(before.size() >= 2);

    QWidget *viewport = screen.view->viewport();
    QPoint spot; // in the widget
    const QString pressedKey = pressed;
    const bool pointer = !pressed.isEmpty();
    if (pointer) {
        QVERIFY2(before.contains(pressed), qPrintable(pressed + " not in sight"));
        // No event has been applied yet, so the number in the key is still the row: "k13" is row
        // 13. The next line makes sure of it.
        const QModelIndex card = screen.view->model()->index(pressed.mid(1).toInt(), 0);
        QCOMPARE(card.data(LiveList::KeyRole).toString(), pressed);
        const QPoint at =
            screen.delegate->buttonRect(screen.view->visualRect(card), Button::Delete).center();
        QVERIFY(viewport->rect().contains(at));
        spot = viewport->mapTo(&screen.widget, at);
        // The pointer is moved there before the press, so the view knows which card it rests on.
        // The button stays down through all the events and is let go at the end.
        QTest::mouseMove(viewport, at);
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    } else {
        // Puts the pointer outside the list, so that a place left over from an earlier case does
        // not make the view hold a card.
        QTest::mouseMove(screen.search, screen.search->rect().center());
    }

    for (const QString &event : events) {
        // "+n2@k03" gives the key "n2" and the predecessor "k03". "-k02" has no "@", so the
        // predecessor is empty and becomes nullopt, which for an insertion or a move means the
        // first place.
        const QString key = event.mid(1).section(u'@', 0, 0);
        const QString after = event.section(u'@', 1);
        const std::optional<QString> previous =
            after.isEmpty() ? std::nullopt : std::optional(after);
        switch (event.at(0).unicode()) {
        case u'+':
            screen.list.applyChildAdded(charge(key, "Leeds"), previous);
            break;
        case u'-':
            screen.list.applyChildRemoved(charge(key, "Leeds"));
            break;
        case u'~':
            // Another city under the same key, so the card is drawn anew but keeps its place in
            // the order.
            screen.list.applyChildChanged(charge(key, "York"));
            break;
        default:
            screen.list.applyChildMoved(charge(key, "Leeds"), previous);
        }
        // The view lays its rows out again once control returns to the event loop.
        screen.view->doItemsLayout();
    }

    const QMap<QString, int> after = cardsInSight();
    // The star stands for the cards that were in sight before the events; the loop leaves out
    // those that an event removed or moved, since no fixed place can be asked of them.
    const QStringList held =
        still == u"*" ? QStringList(before.keys()) : still.split(u' ', Qt::SkipEmptyParts);
    for (const QString &key : held) {
        const auto goesOrMoves = [&key](const QString &event) {
            return event == "-" + key || event.startsWith(">" + key + "@");
        };
        if (still == u"*" && std::any_of(events.cbegin(), events.cend(), goesOrMoves))
            continue;
        QVERIFY2(before.contains(key), qPrintable(key + " not in sight before"));
        // -1 stands for a card no longer in sight, so one that has scrolled away fails here as
        // well.
        QVERIFY2(after.value(key, -1) == before.value(key),
                 qPrintable(QStringLiteral("%1 moved from %2 to %3")
                                .arg(key)
                                .arg(before.value(key))
                                .arg(after.value(key, -1))));
    }

    if (pointer) {
        // The viewport may have been shifted under the resting pointer, so the same spot of the
        // widget is turned into viewport coordinates again before the release.
        const QPoint at = viewport->mapFrom(&screen.widget, spot);
        if (!events.contains("-" + pressedKey))
            QCOMPARE(screen.view->indexAt(at).data(LiveList::KeyRole).toString(), pressedKey);
        // The request has to name the card the press began on, even in the case where that card
        // has been removed meanwhile and another may lie under the pointer.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
        QTRY_COMPARE(deletes.count(), 1);
        QCOMPARE(deletes.at(0).at(0).toString(), pressedKey);
    }
}

// Tab reaches the list; Delete and Enter act on the current card.
void TestSearchableRecordList::keyboard()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.loadCharges();
    // A widget has the keyboard focus only in the active window, so the wait for Tab to reach the
    // list needs this first.
    QApplication::setActiveWindow(&screen.widget);
    QVERIFY(QTest::qWaitForWindowActive(&screen.widget));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);
    QSignalSpy edits(&screen.widget, &SearchableRecordList::editRequested);

    screen.search->setFocus();
    QTest::keyClick(screen.search, Qt::Key_Tab);
    QTRY_VERIFY(screen.view->hasFocus());
    // Sets a known start. Down goes to b, and Delete asks for b and moves on to c. The next Down
    // stays on c, the last card, which is why both edits below name c.
    screen.view->setCurrentIndex(screen.view->model()->index(0, 0));
    QTest::keyClick(screen.view, Qt::Key_Down);
    QTest::keyClick(screen.view, Qt::Key_Delete);
    QTest::keyClick(screen.view, Qt::Key_Down);
    QTest::keyClick(screen.view, Qt::Key_Return);
    // Return and the keypad's Enter are two different keys in Qt; each has to ask for an edit,
    // which makes two.
    QTest::keyClick(screen.view, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::processEvents();
    QCOMPARE(deletes.count(), 1);
    QCOMPARE(deletes.at(0).at(0).toString(), "b");
    QCOMPARE(edits.count(), 2);
    QCOMPARE(edits.at(0).at(0).toString(), "c");
}

// After a delete by keyboard the card that takes the deleted one's place is the current one,
// the one before it at the end of the list; so is it when a current card goes by other hands.
void TestSearchableRecordList::keyboardDeleteGoesOn()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.list.applyChildrenLoaded(
        {charge("a", "Leeds"), charge("b", "York"), charge("c", "Hull"), charge("d", "Ely")});
    screen.list.applyValue();
    QApplication::setActiveWindow(&screen.widget);
    QVERIFY(QTest::qWaitForWindowActive(&screen.widget));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);
    // The key rather than the row number, because removals shift the rows while the choice is to
    // stay on the same record.
    const auto current = [&screen] {
        return screen.view->currentIndex().data(LiveList::KeyRole).toString();
    };
    screen.view->setFocus();
    screen.view->setCurrentIndex(screen.view->model()->index(1, 0));

    QTest::keyClick(screen.view, Qt::Key_Delete);
    // The choice moves on at the key press, before the removal has come back; b is still in the
    // list here.
    QCOMPARE(current(), "c");
    // The deleted card leaves when the database says so; the choice stays.
    screen.list.applyChildRemoved(charge("b", "York"));
    QTRY_COMPARE(screen.shownKeys(), "a c d");
    QCOMPARE(current(), "c");

    // Delete, Delete: the second goes to the card after the first; then, at the end, to the card
    // before those deleted, whose removals have not come back yet.
    QTest::keyClick(screen.view, Qt::Key_Delete);
    QTest::keyClick(screen.view, Qt::Key_Delete);
    QTRY_COMPARE(deletes.count(), 3);
    // Request 0 was for b, so the two quick presses are numbers 1 and 2.
    QCOMPARE(deletes.at(1).at(0).toString(), "c");
    QCOMPARE(deletes.at(2).at(0).toString(), "d");
    QCOMPARE(current(), "a"); // the last one went: the one before it

    // Another window deletes the current card.
    screen.list.applyChildAdded(charge("e", "Bath"), QStringLiteral("d"));
    // The requests for c and d have not been answered by removals in this test, so both cards are
    // still listed, and row 1 is c.
    QCOMPARE(screen.shownKeys(), "a c d e");
    screen.view->setCurrentIndex(screen.view->model()->index(1, 0));
    screen.list.applyChildRemoved(charge("c", "Hull"));
    QTRY_COMPARE(screen.shownKeys(), "a d e");
    // This time no key was pressed: the removal came from the feed alone, and the card that
    // follows c takes over.
    QCOMPARE(current(), "d");
}

void TestSearchableRecordList::noActions()
{
    ListBody screen(viewcharges::listMembers());
    screen.loadCharges();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    // Without a typed text the look-up shows no card to click on; "l" brings up Leeds and Hull.
    QTest::keyClicks(screen.search, QStringLiteral("l"));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);
    QSignalSpy edits(&screen.widget, &SearchableRecordList::editRequested);

    const QRect card = screen.delegate->cardRect(screen.rowRect(0));
    // The click goes to the lower right part of the card, 20 in from the right edge and 10 up from
    // the bottom. The two keys below are those that act on the current card in a list with
    // actions.
    QTest::mouseClick(screen.view->viewport(), Qt::LeftButton, {},
                      card.bottomRight() - QPoint(20, 10));
    screen.view->setCurrentIndex(screen.view->model()->index(0, 0));
    QTest::keyClick(screen.view, Qt::Key_Delete);
    QTest::keyClick(screen.view, Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(deletes.count() + edits.count(), 0);
    // Without actions a card is only as tall as its line of texts.
    ListBody withActions(DeleteToolGate::listMembers());
    // The same records in a list with buttons; the heights differ because of the actions, not
    // because of the texts.
    withActions.loadCharges();
    QVERIFY(screen.rowRect(0).height() < withActions.rowRect(0).height());
}

// A card cuts a long text; its tooltip and accessible description hold the text whole, and the
// vehicle type in the user's language, while the record keeps the stored word.
void TestSearchableRecordList::cardTextWhole_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("vehicle"); // stored
    QTest::addColumn<QString>("shown");

    QTest::newRow("English truck") << "en"
                                   << "truck"
                                   << "truck";
    QTest::newRow("German truck") << "de"
                                  << "truck"
                                  << "Lkw";
    QTest::newRow("German car") << "de"
                                << "car"
                                << "Pkw";
    // A stored word without a translation is shown as it stands, so an older record still reads
    // sensibly.
    QTest::newRow("German, a type of an older record") << "de"
                                                       << "bus"
                                                       << "bus";
}

void TestSearchableRecordList::cardTextWhole()
{
    QFETCH(QString, language);
    QFETCH(QString, vehicle);
    QFETCH(QString, shown);

    QVERIFY(AppLanguage::install(language));
    // The language holds for the whole program, and the other tests compare English texts. The
    // guard puts it back on each way out, also when a check fails and returns early.
    const auto restore = qScopeGuard([] { AppLanguage::install(AppLanguage::Source); });
    ListBody screen(DeleteToolGate::listMembers());
    const QString location =
        QStringLiteral("A1 West Autobahn, exit 147 Linz-Traun, gate 3 of the northern toll plaza");
    screen.list.applyChildrenLoaded({ChildSnapshot("a", QJsonObject{{"id", "a"},
                                                                    {"city", "Linz"},
                                                                    {"location", location},
                                                                    {"vehicle", vehicle},
                                                                    {"price", "3"}})});
    screen.list.applyValue();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    const QModelIndex card = screen.view->model()->index(0, 0);
    // Too long for the card of this narrow window.
    QVERIFY(QFontMetrics(screen.view->font()).horizontalAdvance(location) >
            screen.delegate->cardRect(screen.rowRect(0)).width());
    // For the German truck this ends in "northern toll plaza: Lkw".
    const QString whole = location + QStringLiteral(": ") + shown;
    QVERIFY2(card.data(Qt::ToolTipRole).toString().contains(whole),
             qPrintable(card.data(Qt::ToolTipRole).toString()));
    QVERIFY2(card.data(Qt::AccessibleDescriptionRole).toString().contains(whole),
             qPrintable(card.data(Qt::AccessibleDescriptionRole).toString()));
    // The translation is for display alone: the record handed on with a request must still say
    // "truck", not "Lkw".
    QCOMPARE(card.data(LiveList::SnapshotRole).value<ChildSnapshot>().child("vehicle").text(),
             vehicle);

    // Resting the pointer on the card shows it.
    const QPoint centre = screen.delegate->cardRect(screen.rowRect(0)).center();
    // The event is sent by hand instead of waiting for the pointer to rest. It takes the point
    // twice, within the viewport and on the screen, and goes to the viewport, where the cards lie.
    QHelpEvent help(QEvent::ToolTip, centre, screen.view->viewport()->mapToGlobal(centre));
    QCoreApplication::sendEvent(screen.view->viewport(), &help);
    QTRY_VERIFY(QToolTip::text().contains(whole));
    // The tooltip is shared by the whole program, so it is taken down here rather than left for
    // the next case to read.
    QToolTip::hideText();
}

// Escape in a look-up with text in its search box clears the text; only the next press leaves
// (here, the screen's shortcut, which the test stands in for).
void TestSearchableRecordList::escapeClearsTheSearchFirst()
{
    ListBody screen(viewcharges::listMembers());
    screen.loadCharges();
    int left = 0;
    auto *back = new QShortcut(QKeySequence(Qt::Key_Escape), &screen.widget);
    // The shortcut has to work with the focus in the search box as well as in the list, both
    // children of this widget.
    back->setContext(Qt::WidgetWithChildrenShortcut);
    connect(back, &QShortcut::activated, [&left] { ++left; });
    QApplication::setActiveWindow(&screen.widget);
    QVERIFY(QTest::qWaitForWindowActive(&screen.widget));

    // The rule holds wherever the focus is, so the whole sequence runs once from the box and once
    // from the list, starting each time with a count of 0 and a fresh text.
    for (QWidget *focus :
         {static_cast<QWidget *>(screen.search), static_cast<QWidget *>(screen.view)}) {
        left = 0;
        screen.search->setText(QStringLiteral("le"));
        QTRY_COMPARE(screen.shownKeys(), "a");
        focus->setFocus();
        // Qt offers a key to shortcuts before the focused widget gets its key press. For the count
        // to stay 0 the list must claim this first Escape; with the box empty it must let the
        // second one through.
        QTest::keyClick(focus, Qt::Key_Escape);
        QCOMPARE(screen.search->text(), QString());
        QCOMPARE(left, 0);
        QTest::keyClick(focus, Qt::Key_Escape);
        QCOMPARE(left, 1);
    }
}

// The pointer rests over the list while the keyboard deletes the top card: the cards close up
// under it; no blank band opens above them.
void TestSearchableRecordList::keyboardDeleteOfTheTopCardLeavesNoGap()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.loadCharges();
    QApplication::setActiveWindow(&screen.widget);
    QVERIFY(QTest::qWaitForWindowActive(&screen.widget));
    // The band's height is known to the RecordListView only, not to the QListView the fixture
    // holds.
    auto *view = qobject_cast<RecordListView *>(screen.view);
    QVERIFY(view);
    const int firstTop = screen.rowRect(0).top();
    // Resting on b gives the view a card it could hold in place; the keyboard deletion of a must
    // override that.
    QTest::mouseMove(screen.view->viewport(), screen.rowRect(1).center());
    screen.view->setFocus();
    screen.view->setCurrentIndex(screen.view->model()->index(0, 0));
    QSignalSpy deletes(&screen.widget, &SearchableRecordList::deleteRequested);

    QTest::keyClick(screen.view, Qt::Key_Delete);
    QTRY_COMPARE(deletes.count(), 1);
    QCOMPARE(deletes.at(0).at(0).toString(), "a");
    screen.list.applyChildRemoved(charge("a", "Leeds"));
    QTRY_COMPARE(screen.shownKeys(), "b c");
    // Three signs that the cards closed up: no band above them, the first card where a stood
    // before, and the viewport at the top of the view.
    QCOMPARE(view->bandHeight(), 0);
    QCOMPARE(screen.rowRect(0).top(), firstTop);
    QCOMPARE(view->viewport()->geometry().top(), 0);

    // Once the pointer moves again, it holds the card under it as before.
    QTest::mouseMove(screen.view->viewport(), screen.rowRect(1).center() + QPoint(0, 3));
    const int heldTop = screen.rowRect(1).top();
    screen.list.applyChildAdded(charge("a2", "Ayr"), std::nullopt);
    QTRY_COMPARE(screen.shownKeys(), "a2 b c");
    // The new first card makes c row 2. Its place is counted from the top of the view, that is,
    // the viewport's offset plus the row's top; heldTop needed no offset, as the viewport was
    // found at 0 above.
    QCOMPARE(screen.rowRect(2).top() + view->viewport()->geometry().top(), heldTop);
}

// The list's connection line comes, grows and goes (offline, back) while cards show: the card
// under the pointer, and every card above it, stays where it is.
void TestSearchableRecordList::connectionLineMovesNoCard_data()
{
    // A wide window with the shorter text and a narrow one with the longer text, so that the line
    // asks for different amounts of room.
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("message");

    QTest::newRow("English, default width")
        << 1000
        << "Offline, reconnecting\u2026 The list shows the last data received; changes made "
           "elsewhere appear once the connection is back.";
    QTest::newRow("German, smallest width")
        << 480
        << "Offline, Verbindung wird wiederhergestellt\u2026 Die Liste zeigt die zuletzt "
           "empfangenen Daten; anderswo vorgenommene \u00c4nderungen erscheinen, sobald die "
           "Verbindung wieder besteht.";
}

void TestSearchableRecordList::connectionLineMovesNoCard()
{
    QFETCH(int, width);
    QFETCH(QString, message);

    ListBody screen(DeleteToolGate::listMembers());
    screen.widget.resize(width, 600);
    screen.loadCharges();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    const QPoint pointer = screen.rowRect(1).center();
    QTest::mouseMove(screen.view->viewport(), pointer);
    // The "Loading" line has just gone; its layout must be done before the places are noted, or
    // the first comparison would include that change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The card under the pointer and the one above it, measured in the widget. In viewport
    // coordinates a shift of the whole view would go unseen.
    const auto cardsAt = [&screen] {
        QList<int> tops;
        for (int row = 0; row < 2; ++row)
            tops.append(
                screen.view->viewport()->mapTo(&screen.widget, screen.rowRect(row).topLeft()).y());
        return tops;
    };
    const QList<int> before = cardsAt();

    screen.widget.setSourceMessage(message, SearchableRecordList::Tone::Problem);
    // The new line changes the layout by a posted request, so it is run before the places are
    // read; the same goes for the two changes that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(screen.widget.statusText(), message);
    QCOMPARE(cardsAt(), before);
    // A short text in place of the long one, so the line may shrink while it stays visible.
    screen.widget.setSourceMessage(QStringLiteral("Offline"), SearchableRecordList::Tone::Problem);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(cardsAt(), before);
    screen.widget.setSourceMessage({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCOMPARE(screen.widget.statusText(), QString());
    QCOMPARE(cardsAt(), before);
}

// A white card, its blue shadow below and to the right, including under the last card, and the
// badge's blue frame.
void TestSearchableRecordList::cardPainting()
{
    ListBody screen(DeleteToolGate::listMembers());
    screen.loadCharges();
    QVERIFY(QTest::qWaitForWindowExposed(&screen.widget));
    const QImage image = screen.view->viewport()->grab().toImage();
    // The grabbed image counts device pixels, the rectangles logical ones: at a ratio of 2 the
    // point (11, 40) is read at (22, 80).
    const qreal ratio = image.devicePixelRatio();
    const auto pixel = [&image, ratio](const QPoint &point) {
        return image.pixel(QPointF(point * ratio).toPoint());
    };
    // White and grey have equal parts of red and blue and so give 0; more than 60 needs a clear
    // blue tint.
    const auto bluish = [](QRgb colour) { return qBlue(colour) - qRed(colour) > 60; };

    for (int row = 0; row < 3; ++row) {
        const QRect card = screen.delegate->cardRect(screen.rowRect(row));
        QCOMPARE(pixel(card.topRight() + QPoint(-3, 3)), qRgb(255, 255, 255));
        // Three pixels outside the corner. The card ends at the bottom of its row, so this point
        // lies below the row, and for the last card below all rows; the shadow has to be painted
        // there too.
        QVERIFY2(bluish(pixel(card.bottomRight() + QPoint(3, 3))),
                 qPrintable(QString::number(row)));
        // The strip of 10 pixels to the left of the card carries no shadow.
        QVERIFY(!bluish(pixel(QPoint(2, card.center().y()))));
        // The badge frame starts 10 inside the card.
        const QRgb frame = pixel(QPoint(card.left() + 11, card.top() + 40));
        // The limit on red, 0x50 or 80, asks for a strong blue: a pale one such as (190, 210, 255)
        // would pass bluish() with a difference of 65 but fail here.
        QVERIFY2(bluish(frame) && qRed(frame) < 0x50,
                 qPrintable(QColor(frame).name() + " in row " + QString::number(row)));
    }
}

QTEST_MAIN(TestSearchableRecordList)
#include "tst_searchablerecordlist.moc"
