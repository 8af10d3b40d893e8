/*
 * Drives the application's shell through real widgets: a navigation stack with its title bars and
 * notices, a tile's label, and the window from splash to login or to an explanation of a bad
 * configuration. Each test builds its own stack, tile or window, while the backend behind
 * AuthClient is shared by the whole process, so tests that depend on it set its state first and
 * cleanup shuts it down. What takes time is polled with the QTRY macros. Promised lengths are
 * timed on one clock, read both by a signal handler and by a ReferenceTimer started beside it.
 */
#include "apptest.h"
#include "authclient.h"
#include "busyindicator.h"
#include "configproblem.h"
#include "login.h"
#include "myapp.h"
#include "splash.h"
#include "theme.h"
#include "tile.h"
#include "validators.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace {

// Screens of the two kinds of title bar, each with a field that shows whether its state
// survives being covered.
class PageScreen final : public Screen {
    Q_OBJECT

public:
    PageScreen()
    {
        auto *bar = new TitleBar(QStringLiteral("Page"), TitleBar::Kind::Page, this);
        setTitleBar(bar);
        auto *note = new QLineEdit(this);
        // The tests type into this field and read it back by this name.
        note->setObjectName(QStringLiteral("note"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(bar);
        layout->addWidget(note);
        layout->addStretch();
    }
};

class MenuScreen final : public Screen {
    Q_OBJECT

public:
    MenuScreen()
    {
        auto *bar = new TitleBar(QStringLiteral("Menu"), TitleBar::Kind::Menu, this);
        setTitleBar(bar);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(bar);
        layout->addStretch();
    }
};

// The point is in the widget's own coordinates, which is what the QTest mouse functions expect.
QPoint centreOf(const QWidget *widget)
{
    return widget->rect().center();
}

// How much later than a timer of the promised length a timed change may come. Early is never
// right, and a second late would be a different promise.
constexpr qint64 LateMs = 750;

// A precise timer of the promised length, started with the clock that times a change. On a
// loaded machine the event loop wakes late for both alike, so only what the change comes later
// than this timer is its own doing.
class ReferenceTimer final {
public:
    // Keeps a reference to the clock, so the clock must already be running and must live until
    // this timer has fired or been destroyed.
    ReferenceTimer(const QElapsedTimer &clock, int promisedMs)
        : m_promisedMs(promisedMs)
    {
        // Qt's default coarse timer may be off by 5 percent, which for 4000 ms is 200 ms and would
        // eat into the LateMs allowance.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this, &clock] { m_firedAtMs = clock.elapsed(); });
        m_timer.start(promisedMs);
    }

    bool fired() const { return m_firedAtMs.has_value(); }

    // Whether a change measured on the same clock came on time: not before the promised
    // length, and at most LateMs after this timer fired.
    bool onTime(qint64 measuredMs) const
    {
        // With 4000 ms promised and this timer firing at 4300, a change passes from 4000 up to
        // 5050 ms. The answer is false as long as the timer has not fired, so callers wait for
        // fired() first.
        return m_firedAtMs && measuredMs >= m_promisedMs && measuredMs <= *m_firedAtMs + LateMs;
    }

    QString failure(qint64 measuredMs) const
    {
        // The third number reads -1 if the reference timer has not fired.
        return QStringLiteral("after %1 ms; promised %2 ms, a timer of that length fired after %3 "
                              "ms, at most %4 ms late")
            .arg(measuredMs)
            .arg(m_promisedMs)
            .arg(m_firedAtMs.value_or(-1))
            .arg(LateMs);
    }

private:
    QTimer m_timer;
    int m_promisedMs;
    std::optional<qint64> m_firedAtMs;
};

} // namespace

class TestShell final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, including those that a failed
    // check ended early, so no backend is carried over into the next one.
    void cleanup();

    void requiredValidatorJudgesTrimmedText_data();
    void requiredValidatorJudgesTrimmedText();

    void stackKeepsCoveredScreensAndDeletesRemovedOnes();
    void backControlOnlyOnPagesWithAScreenBeneath();

    void noticeShowsOverTheNewTopScreenForFourSeconds_data();
    void noticeShowsOverTheNewTopScreenForFourSeconds();
    void noticeDraggedDownIsDismissed_data();
    void noticeDraggedDownIsDismissed();
    void noticeWrapsAtTheWindowsWidth_data();
    void noticeWrapsAtTheWindowsWidth();
    void tileLabelFitsItsWidth_data();
    void tileLabelFitsItsWidth();

    void splashShowsForThreeSecondsThenLogin();
    void splashWaitsForTheBackend();
    void unreadableConfigurationIsExplained_data();
    void unreadableConfigurationIsExplained();

private:
    // Starts the default backend on a configuration that names a port nobody calls.
    void initialiseBackend(const QByteArray &json);

    // Lives as long as the test object, so a configuration written by one test is still on disk
    // for later ones. A test that needs a missing file has to use a folder of its own.
    QTemporaryDir m_configDir;
};

void TestShell::cleanup()
{
    AuthClient::shutdown();
}

// The old backend goes first so that the new one starts from this configuration. A failed QVERIFY
// leaves only this helper, before the backend is started, and the calling test carries on.
void TestShell::initialiseBackend(const QByteArray &json)
{
    AuthClient::shutdown();
    QVERIFY(writeConfig(m_configDir.path(), json));
    AuthClient::initialise({m_configDir.path()});
}

void TestShell::requiredValidatorJudgesTrimmedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("no value") << QString() << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blanks, tab and line break") << "  \t\n " << false;
    // Blank characters outside ASCII must count as nothing entered too, so looking for plain
    // spaces and tabs would not be enough.
    QTest::newRow("no-break and ideographic spaces") << QStringLiteral("\u00a0\u3000") << false;
    QTest::newRow("one letter with blanks around it") << "  a  " << true;
    QTest::newRow("a zero") << "0" << true;
}

void TestShell::requiredValidatorJudgesTrimmedText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const Validator validator = requiredValidator(QStringLiteral("Please enter City"));
    // No value means the text is accepted; otherwise the validator hands back the message it was
    // made with. Comparing the optionals checks both the verdict and the wording.
    const std::optional<QString> expected =
        valid ? std::nullopt : std::optional<QString>(QStringLiteral("Please enter City"));
    QCOMPARE(validator(text), expected);
}

void TestShell::stackKeepsCoveredScreensAndDeletesRemovedOnes()
{
    // Transitions stay on: the stack's contents must not wait for them.
    NavigationStack stack;
    stack.resize(600, 400);
    stack.show();
    QVERIFY(stack.isAnimated());

    auto *menu = new MenuScreen;
    // The stack takes over the screens it is given: those popped or replaced further down are
    // deleted without the test doing it.
    stack.push(menu);
    auto *first = new PageScreen;
    stack.push(first);
    QCOMPARE(screenNames(&stack), QStringList({"MenuScreen", "PageScreen"}));
    QVERIFY(menu->isHidden());
    typeInto(first, "note", "typed before being covered");

    // A QPointer turns null when its object is deleted, so the test can watch for the deletion
    // without touching freed memory.
    QPointer<Screen> second = new PageScreen;
    stack.push(second);
    QVERIFY(first->isHidden());
    // Goes back the way a user does, through the title bar's button, rather than by calling pop().
    click(second, "backButton");
    QCOMPARE(stack.top(), first);
    QVERIFY(first->isVisible());
    QCOMPARE(field(first, "note")->text(), "typed before being covered");
    // Polled, because the removed screen may be deleted only once the event loop has run.
    QTRY_VERIFY(second.isNull());

    QPointer<Screen> replaced = first;
    auto *third = new PageScreen;
    stack.replace(third);
    QCOMPARE(screenNames(&stack), QStringList({"MenuScreen", "PageScreen"}));
    QCOMPARE(stack.top(), third);
    QVERIFY(menu->isHidden()); // never shown in between
    // The old and the new screen are of the same class, so the list of names looks as it did
    // before; the empty field shows that this one is fresh.
    QCOMPARE(field(third, "note")->text(), QString());
    QTRY_VERIFY(replaced.isNull());

    stack.pop();
    QCOMPARE(stack.top(), menu);
    QVERIFY(menu->isVisible());
    // Has to be announced before the call that causes it. Qt Test also fails the test if the
    // warning never comes, so this checks that popping the last screen is reported.
    QTest::ignoreMessage(QtWarningMsg, "pop on the window's first screen ignored");
    stack.pop();
    QCOMPARE(screenNames(&stack), QStringList({"MenuScreen"}));
}

// Both conditions are tried separately: a page with nothing beneath it, a menu with a screen
// beneath it, and last a page with screens beneath it, the one case that shows the control.
void TestShell::backControlOnlyOnPagesWithAScreenBeneath()
{
    NavigationStack stack;
    stack.resize(600, 400);
    stack.show();
    auto *alone = new PageScreen;
    stack.push(alone);
    QVERIFY(!showsBackControl(alone));

    auto *menu = new MenuScreen;
    stack.push(menu);
    QVERIFY(!showsBackControl(menu));
    QCOMPARE(menu->titleBar()->titleAlignment(), Qt::AlignLeft);

    auto *page = new PageScreen;
    stack.push(page);
    QVERIFY(showsBackControl(page));
    QCOMPARE(page->titleBar()->titleAlignment(), Qt::AlignHCenter);
}

void TestShell::noticeShowsOverTheNewTopScreenForFourSeconds_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("after a push") << false;
    QTest::newRow("after a replace") << true;
}

void TestShell::noticeShowsOverTheNewTopScreenForFourSeconds()
{
    QFETCH(bool, replace);
    NavigationStack stack;
    stack.resize(600, 400);
    stack.show();
    stack.push(new MenuScreen);
    stack.push(new PageScreen);

    auto *next = new PageScreen;
    if (replace)
        stack.replace(next);
    else
        stack.push(next);

    NoticeBar *bar = stack.noticeBar();
    QElapsedTimer shown;
    // Filled by the first dismissal only, so a later signal cannot overwrite the time.
    std::optional<qint64> leftAfterMs;
    connect(bar, &NoticeBar::dismissed, bar, [&] {
        if (!leftAfterMs)
            leftAfterMs = shown.elapsed();
    });
    // The order matters: with the clock started before the notice, a notice that stays its full
    // four seconds cannot measure less than 4000 ms. The short set-up in between counts towards
    // the allowed lateness.
    shown.start();
    const ReferenceTimer reference(shown, 4000);
    stack.showNotice(QStringLiteral("Detail Added Successfully"));
    QCOMPARE(notice(&stack), "Detail Added Successfully");
    QCOMPARE(bar->objectName(), "noticeBar");
    // Once it has slid in, it rests at the bottom, over the screen.
    QTRY_COMPARE(bar->geometry(), bar->restingGeometry());
    // QRect::bottom() is the last row inside the rectangle, so in a window 400 high it may be 399
    // at most. The top must lie below row 300, in the last quarter.
    QVERIFY(bar->geometry().bottom() < stack.height());
    QVERIFY(bar->geometry().top() > stack.height() * 3 / 4);
    // childAt gives the widget seen at that point, so this fails if the new screen was raised
    // above the bar.
    QCOMPARE(stack.childAt(bar->geometry().center()), bar);

    // The moment it starts to leave is taken when it happens, however late the test wakes.
    QTRY_VERIFY_WITH_TIMEOUT(leftAfterMs.has_value() && reference.fired(), 20000);
    qInfo("the notice left after %lld ms", *leftAfterMs);
    QVERIFY2(reference.onTime(*leftAfterMs), qPrintable(reference.failure(*leftAfterMs)));
    // The text counts as gone as soon as the bar starts to leave, while the bar itself may stay
    // visible until it has slid out.
    QCOMPARE(notice(&stack), QString());
    QTRY_VERIFY(!bar->isVisible());
}

void TestShell::noticeDraggedDownIsDismissed_data()
{
    QTest::addColumn<int>("drag");
    QTest::addColumn<bool>("whileSlidingIn");
    QTest::addColumn<bool>("dismissed");
    // Distances are in pixels and positive ones go down, so 40 should dismiss the notice while 6
    // and -40 should not.
    QTest::newRow("down by most of its height") << 40 << false << true;
    QTest::newRow("down a little") << 6 << false << false;
    QTest::newRow("upwards") << -40 << false << false;
    QTest::newRow("down a little, caught while sliding in") << 6 << true << false;
    QTest::newRow("down by most of its height, caught while sliding in") << 40 << true << true;
}

void TestShell::noticeDraggedDownIsDismissed()
{
    QFETCH(int, drag);
    QFETCH(bool, whileSlidingIn);
    QFETCH(bool, dismissed);
    NavigationStack stack;
    stack.resize(600, 400);
    stack.show();
    stack.push(new MenuScreen);
    // A notice without a time of its own, so that only the drag can take it away.
    NoticeBar *bar = stack.noticeBar();
    bar->showNotice(QStringLiteral("Logged in Successfully"), 0);
    // The first check must not wait: running the event loop would let the slide finish, and the
    // bar would no longer be caught on its way.
    if (whileSlidingIn)
        QVERIFY(bar->geometry() != bar->restingGeometry());
    else
        QTRY_COMPARE(bar->geometry(), bar->restingGeometry());
    // Taken before the drag, as the place to which a bar that is not dismissed has to return.
    const QRect resting = bar->restingGeometry();

    QTest::mousePress(bar, Qt::LeftButton, {}, centreOf(bar));
    QTest::mouseMove(bar, centreOf(bar) + QPoint(0, drag));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, centreOf(bar) + QPoint(0, drag));

    if (dismissed) {
        // Dismissal takes effect on release, before the bar has disappeared, hence one immediate
        // check and one that waits.
        QVERIFY(!bar->isShowing());
        QTRY_VERIFY(!bar->isVisible());
    } else {
        QVERIFY(bar->isShowing());
        // For a bar caught while sliding in, this also shows that it completes its way instead of
        // stopping where it was caught.
        QTRY_COMPARE(bar->geometry(), resting);
    }
}

// A long notice takes the window's width before it wraps.
void TestShell::noticeWrapsAtTheWindowsWidth_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("default window: one line") << 1000 << true;
    QTest::newRow("smallest window: wrapped") << 480 << false;
}

void TestShell::noticeWrapsAtTheWindowsWidth()
{
    QFETCH(int, windowWidth);
    QFETCH(bool, oneLine);
    NavigationStack stack;
    stack.resize(windowWidth, 500);
    stack.show();
    stack.push(new MenuScreen);
    NoticeBar *bar = stack.noticeBar();
    // A text of about 600 pixels: more than the old fixed bar held, less than the window.
    QFont font = bar->font();
    font.setPixelSize(Theme::NoticeFontPixels);
    const QFontMetrics metrics(font);
    QString text = QStringLiteral("The change");
    // Built by measuring, since the same words have different widths in different fonts. It stops
    // at the first text at least 600 pixels wide, which is too wide for the 480 window and leaves
    // room in the 1000 one.
    while (metrics.horizontalAdvance(text) < 600)
        text += QStringLiteral(" may or may not");
    stack.showNotice(text);
    QTRY_COMPARE(bar->geometry(), bar->restingGeometry());
    QVERIFY(bar->width() <= windowWidth);
    // This is the height for the long text, whether or not it wrapped. "Saved" then gives the
    // height of a single line, and the two must be equal in the wide window and differ in the
    // narrow one.
    const int oneLineHeight = bar->restingGeometry().height();
    stack.showNotice(QStringLiteral("Saved"));
    const int shortHeight = bar->restingGeometry().height();
    // Puts the long text back, because the width check below is about that text and not about
    // "Saved".
    stack.showNotice(text);
    QCOMPARE(oneLineHeight == shortHeight, oneLine);
    if (oneLine)
        QVERIFY(bar->restingGeometry().width() > metrics.horizontalAdvance(text));
}

void TestShell::tileLabelFitsItsWidth_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("smaller"); // painted smaller than the theme's size

    QTest::newRow("short words") << "View Toll Gate Details" << 200 << false;
    // The same label at 120 and at 400 pixels, so only the width can account for the smaller font.
    QTest::newRow("a long word in a narrow tile") << "Fahrzeug registrieren" << 120 << true;
    QTest::newRow("a long word in a wide tile") << "Fahrzeug registrieren" << 400 << false;
}

// Each word of a tile's label fits on a line of its own: a word too long for the tile makes the
// label smaller rather than being cut.
void TestShell::tileLabelFitsItsWidth()
{
    QFETCH(QString, label);
    QFETCH(int, width);
    QFETCH(bool, smaller);

    Tile tile(label);
    tile.resize(width, width);
    const QFont font = tile.labelFont();
    // Works in both directions: a label that already fits must not be shrunk.
    QCOMPARE(font.pixelSize() < Theme::TileFontPixels, smaller);
    QVERIFY(font.pixelSize() >= Tile::MinimumLabelPixels);
    const QFontMetrics metrics(font);
    // The label may break between words but not inside one, so each word is measured alone against
    // the width available.
    for (const QString &word : label.split(u' '))
        QVERIFY2(metrics.horizontalAdvance(word) <= tile.labelWidth(), qPrintable(word));
}

void TestShell::splashShowsForThreeSecondsThenLogin()
{
    initialiseBackend(configFor(9));
    // Ready before the window is made, so that only the splash's own time counts.
    QTRY_VERIFY(AuthClient::instance());
    // Started before the window is made, so a splash shown for its full time cannot measure less
    // than 3000 ms.
    QElapsedTimer clock;
    clock.start();
    const ReferenceTimer reference(clock, 3000);
    MyApp app(splash::opening());
    NavigationStack *stack = app.navigation();
    std::optional<qint64> leftAfterMs;
    QStringList shownThen;
    // Only the first change after the window is built is recorded, together with the screens at
    // that very moment. It must be the one that puts Login over the splash.
    connect(stack, &NavigationStack::changed, stack, [&] {
        if (leftAfterMs)
            return;
        leftAfterMs = clock.elapsed();
        shownThen = screenNames(stack);
    });
    app.show();
    QCOMPARE(screenNames(stack), QStringList({"splash"}));
    QVERIFY(!stack->top()->titleBar());

    // The splash stays in the stack under Login, so this pointer can still be used at the end of
    // the test.
    auto *indicator = stack->top()->findChild<BusyIndicator *>("splashIndicator");
    QVERIFY(indicator);
    QTRY_VERIFY(indicator->isSpinning() && indicator->progress() > 0);

    // No input cuts it short.
    QTest::mouseClick(&app, Qt::LeftButton, {}, centreOf(&app));
    QTest::keyClick(&app, Qt::Key_Return);
    QTest::keyClick(&app, Qt::Key_Space);
    QTest::keyClick(&app, Qt::Key_Escape);

    QTRY_VERIFY_WITH_TIMEOUT(leftAfterMs.has_value() && reference.fired(), 20000);
    QCOMPARE(shownThen, QStringList({"splash", "Login"}));
    qInfo("the splash gave way after %lld ms", *leftAfterMs);
    QVERIFY2(reference.onTime(*leftAfterMs), qPrintable(reference.failure(*leftAfterMs)));
    QCOMPARE(screenNames(stack), QStringList({"splash", "Login"}));
    // There is a screen beneath Login, yet it must offer no way back to the splash.
    QVERIFY(!showsBackControl(stack->top()));
    QVERIFY(indicator->isHidden() || !indicator->isVisible());
}

// The splash leaves only when its own time is over and a backend exists. Here the time is 50 ms
// and the backend comes after 300, so the backend alone decides.
void TestShell::splashWaitsForTheBackend()
{
    AuthClient::shutdown();
    MyApp app(splash::opening(std::chrono::milliseconds(50)));
    app.show();
    // qWait keeps the event loop running, so the splash's 50 ms really do run out during the wait.
    QTest::qWait(300);
    QCOMPARE(screenNames(app.navigation()), QStringList({"splash"}));

    QVERIFY(writeConfig(m_configDir.path(), configFor(9)));
    AuthClient::initialise({m_configDir.path()});
    QTRY_COMPARE(screenNames(app.navigation()), QStringList({"splash", "Login"}));
}

void TestShell::unreadableConfigurationIsExplained_data()
{
    QTest::addColumn<QByteArray>("json"); // empty: no file at all
    // Every string listed must occur somewhere in the text shown; the rest of the wording is free.
    QTest::addColumn<QStringList>("explanation");

    QTest::newRow("no file") << QByteArray() << QStringList({"tollgate.json", "not found"});
    QTest::newRow("broken JSON") << QByteArray("{\"firebase\": ")
                                 << QStringList({"tollgate.json", "not valid JSON"});
    // The JSON itself is well formed here, so the explanation has to name the missing key rather
    // than blame the syntax.
    QTest::newRow("no administrator list")
        << QByteArray(R"({"firebase": {"apiKey": "k", "projectId": "p",
                                       "databaseURL": "https://p.firebaseio.com"}})")
        << QStringList({"tollgate.json", "administratorAccounts"});
}

void TestShell::unreadableConfigurationIsExplained()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, explanation);
    AuthClient::shutdown();
    // A fresh folder for each row, so the row without a file really finds none.
    QTemporaryDir folder;
    if (!json.isEmpty())
        QVERIFY(writeConfig(folder.path(), json));
    AuthClient::initialise({folder.path()});

    MyApp app(splash::opening(std::chrono::milliseconds(50)));
    app.show();
    QTRY_COMPARE(screenNames(app.navigation()), QStringList({"splash", "ConfigProblem"}));
    Screen *shown = app.navigation()->top();
    const QString text = shown->findChild<QLabel *>("problemText")->text();
    for (const QString &part : explanation)
        QVERIFY2(text.contains(part), qPrintable(text));
    // The folder is expected in the text only when a file was there to be found.
    if (!json.isEmpty())
        QVERIFY2(text.contains(folder.path()), qPrintable(text));
    QVERIFY(!showsBackControl(shown));

    // With no usable configuration there is nowhere to go on to, so the button must close the
    // whole window and not just this screen.
    click(shown, "closeButton");
    QVERIFY(!app.isVisible());
}

// Supplies a main() with a QApplication, which widgets need, and runs the private slots as tests.
// The moc output is included after it because the Q_OBJECT classes are declared in this source
// file and not in a header.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
