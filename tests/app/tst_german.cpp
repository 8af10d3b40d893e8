/*
 * Walks through the app's screens and looks at every visible text, once to compare German with
 * English and once to measure German in the smallest window. walk() does the clicking and calls a
 * function after each step; each test supplies its own, so both cover the same screens. The
 * comparison pairs the two lists by position, so a step has to show the same widgets in the same
 * order in either language. The language is installed before the app is opened, and cleanup() puts
 * the source language back.
 */
#include "appfixture.h"
#include "applanguage.h"
#include "configloader.h"
#include "configproblem.h"
#include "tile.h"
#include "tolledit.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <functional>

// The app in German, driven through its screens against the emulator: every text it shows
// (labels, buttons, tiles, titles, placeholders, messages under fields, notices, the server's
// refusals as the app words them) must differ from what the same step shows in English, unless
// the translation deliberately keeps the English word (a name such as "Tollgate"). A text that
// never went through the translation system shows the same in both and fails here.
class TestGerman final : public QObject, private AppFixture {
    Q_OBJECT

public:
    TestGerman()
        : AppFixture(QStringLiteral("german.driver@example.com"))
    {
    }

private Q_SLOTS:
    void initTestCase();
    // There is no init() beside it: one test opens the app twice, once for each language, so the
    // tests open it themselves.
    void cleanup();
    void cleanupTestCase() { shutDownBackend(); }
    void everyShownTextIsGerman();
    void germanFitsTheSmallestWindow();

private:
    // One text as seen at one step. "where" is used to check that two entries belong together, and
    // "step" tells the reader of a failure how to get there.
    struct Shown {
        QString step;
        QString where; // the widget and what of it
        QString text;
    };
    using Record = std::function<void(const QString &step)>;

    void walk(const Record &record);
    QList<Shown> shownTexts(const QString &step) const;
    QList<Shown> walkIn(const QString &language);
    void waitForNotice();

    QHash<QString, QString> m_translations; // English source -> German
};

void TestGerman::initTestCase()
{
    startBackend();
    QFile file(QStringLiteral(TOLLGATE_TS_FILE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // A translation follows its source text in the file, so the last source read is kept until its
    // translation comes. readElementText reports an error if it meets a nested element, which ends
    // the loop and fails the hasError check below.
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("source"))
            source = xml.readElementText();
        else if (xml.name() == QLatin1String("translation"))
            m_translations.insert(source, xml.readElementText());
    }
    QVERIFY(!xml.hasError());
    QVERIFY(!m_translations.isEmpty());
}

void TestGerman::cleanup()
{
    // germanFitsTheSmallestWindow leaves its window open for this, while walkIn has closed its
    // own. The language applies to the whole application, so it is reset in either case.
    if (m_app)
        closeApp();
    QVERIFY(AppLanguage::install(AppLanguage::Source));
}

// The texts the window shows now: of every widget visible in it, and the notice.
QList<TestGerman::Shown> TestGerman::shownTexts(const QString &step) const
{
    QList<Shown> shown;
    const auto add = [&](const QWidget *widget, const char *what, const QString &text) {
        if (text.trimmed().isEmpty())
            return;
        // Widgets without an object name go by their class, so "where" reads like
        // "submitButton.text" or "QLabel.text" and need not be unique.
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        shown.append({step, name + QLatin1Char('.') + QLatin1String(what), text});
    };
    const MyApp *window = m_app.get();
    for (const QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(window))
            continue;
        // A tile is asked for before the general button, so that it is read by its label. Of an
        // input field only the placeholder counts: what was typed is the same in both languages.
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            add(widget, "text", label->text());
        else if (const auto *tile = qobject_cast<const Tile *>(widget))
            add(widget, "label", tile->label());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            add(widget, "text", button->text());
        else if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
            add(widget, "placeholder", edit->placeholderText());
        add(widget, "toolTip", widget->toolTip());
    }
    add(window, "windowTitle", window->windowTitle());
    add(window->navigation()->noticeBar(), "notice", notice(window->navigation()));
    return shown;
}

// The long limit leaves time for the server's answer. A QTRY macro returns only from the function
// it stands in, so a failure here does not stop walk(); everyShownTextIsGerman therefore asks
// currentTestFailed() after each walk.
void TestGerman::waitForNotice()
{
    QTRY_VERIFY_WITH_TIMEOUT(!notice(m_app->navigation()).isEmpty(), 20000);
}

// Every screen and the messages each can show, as a user reaches them.
void TestGerman::walk(const Record &record)
{
    // The order matters. The customer's part comes first and ends with a log-out, since the
    // administrator's part needs the login screen again. Failures are provoked on the way, because
    // their messages are texts to check too.
    NavigationStack *stack = m_app->navigation();
    record(QStringLiteral("login"));
    click(top(), "userLoginButton");
    record(QStringLiteral("login, empty fields"));
    typeInto(top(), "emailField", m_adminEmail);
    typeInto(top(), "passwordField", QStringLiteral("not the password"));
    click(top(), "adminLoginButton");
    waitForNotice();
    record(QStringLiteral("login, refused by the server"));
    // Each notice is dismissed once recorded. Otherwise the next waitForNotice() would be
    // satisfied by the old one, and the new text could be missed.
    stack->noticeBar()->dismiss();

    typeInto(top(), "emailField", m_clientEmail);
    typeInto(top(), "passwordField", m_clientPassword);
    // The password is right, but the account is a customer's, so the app refuses and stays on the
    // login screen. The next click uses the texts still in the fields to sign in as a customer.
    click(top(), "adminLoginButton");
    waitForNotice();
    record(QStringLiteral("login, not an administrator"));
    stack->noticeBar()->dismiss();
    click(top(), "userLoginButton");
    QTRY_COMPARE_WITH_TIMEOUT(screens().last(), QStringLiteral("HomePage"), 20000);
    waitForNotice();
    record(QStringLiteral("client menu"));
    stack->noticeBar()->dismiss();

    click(top(), "registerVehicleTile");
    QTRY_COMPARE(screens().last(), QStringLiteral("RegisterVehicle"));
    // The slash brings up the message about forbidden signs, while company and model are left
    // empty and show theirs in the same step.
    typeInto(top(), "plateField", QStringLiteral("W 123/AB"));
    click(top(), "submitButton");
    record(QStringLiteral("vehicle registration, messages"));
    click(top(), "backButton");
    click(top(), "registeredVehiclesTile");
    QTRY_COMPARE(screens().last(), QStringLiteral("registeredvehicle"));
    record(QStringLiteral("registered vehicles"));
    click(top(), "backButton");
    click(top(), "viewChargesTile");
    QTRY_COMPARE(screens().last(), QStringLiteral("viewcharges"));
    record(QStringLiteral("charges look-up"));
    click(top(), "backButton");
    click(top(), "logOutButton");
    QTRY_COMPARE_WITH_TIMEOUT(screens().last(), QStringLiteral("Login"), 20000);
    waitForNotice();
    record(QStringLiteral("logged out"));
    stack->noticeBar()->dismiss();

    typeInto(top(), "emailField", m_adminEmail);
    typeInto(top(), "passwordField", m_emulator.adminPassword());
    click(top(), "adminLoginButton");
    QTRY_COMPARE_WITH_TIMEOUT(screens().last(), QStringLiteral("AdminPage"), 20000);
    waitForNotice();
    record(QStringLiteral("admin menu"));
    stack->noticeBar()->dismiss();

    click(top(), "createUsersTile");
    QTRY_COMPARE(screens().last(), QStringLiteral("RegisteredCust"));
    click(top(), "submitButton");
    record(QStringLiteral("account creation, empty fields"));
    // This address already has an account, as the sign-in above showed, so the server refuses to
    // create another.
    typeInto(top(), "emailField", m_clientEmail);
    typeInto(top(), "passwordField", m_clientPassword);
    typeInto(top(), "confirmPasswordField", m_clientPassword);
    click(top(), "submitButton");
    waitForNotice();
    record(QStringLiteral("account creation, refused by the server"));
    stack->noticeBar()->dismiss();
    click(top(), "backButton");

    click(top(), "addTollGateTile");
    QTRY_COMPARE(screens().last(), QStringLiteral("TollDetails"));
    click(top(), "submitButton");
    record(QStringLiteral("new toll-gate entry, messages"));
    click(top(), "backButton");
    click(top(), "viewTollGateTile");
    QTRY_COMPARE(screens().last(), QStringLiteral("DeleteToolGate"));
    record(QStringLiteral("toll-gate entries"));
    // Pushed directly with made-up values. It is only looked at and not submitted, so no entry
    // "k1" has to exist.
    stack->push(new TollEdit(QStringLiteral("k1"), QStringLiteral("Graz"), QStringLiteral("A2"),
                             QStringLiteral("k1"), QStringLiteral("9.00"), QStringLiteral("car")));
    record(QStringLiteral("toll-gate entry edit"));

    // An empty folder and an empty environment keep the settings of the machine out of it, so
    // loading has to fail. The reason it gives, worded in the current language, is what the
    // problem screen then shows.
    QTemporaryDir empty;
    DeploymentConfig unused;
    QString problem;
    QVERIFY(!ConfigLoader::load({empty.path()}, &unused, &problem, nullptr, QProcessEnvironment()));
    stack->push(new ConfigProblem(problem));
    record(QStringLiteral("configuration problem"));
}

QList<TestGerman::Shown> TestGerman::walkIn(const QString &language)
{
    QList<Shown> all;
    // If the language cannot be installed the list stays empty, which the size checks in
    // everyShownTextIsGerman turn into a failure.
    if (!AppLanguage::install(language))
        return all;
    openApp();
    walk([&](const QString &step) {
        QTest::qWait(0); // the step's layout and messages settle
        all += shownTexts(step);
    });
    closeApp();
    return all;
}

void TestGerman::everyShownTextIsGerman()
{
    const QList<Shown> english = walkIn(QStringLiteral("en"));
    QVERIFY(!QTest::currentTestFailed());
    const QList<Shown> german = walkIn(QStringLiteral("de"));
    QVERIFY(!QTest::currentTestFailed());
    // Two empty or very short lists would agree with each other and prove nothing, so a walk has
    // to have gathered a fair number of texts.
    QVERIFY(english.size() > 50);
    QCOMPARE(german.size(), english.size());

    // Texts without two Latin letters in a row, such as a number or a single sign, have nothing to
    // translate and are not reported.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
    QStringList untranslated;
    for (qsizetype i = 0; i < german.size(); ++i) {
        const Shown &de = german.at(i);
        const Shown &en = english.at(i);
        QCOMPARE(de.where, en.where);
        // True only when the translation file maps the text to itself. A text missing from the
        // file looks up as empty and so does not count as kept.
        const bool keptOnPurpose = m_translations.value(de.text) == de.text;
        // The same text in both languages, or an English source text shown in German.
        const bool looksEnglish =
            de.text == en.text || (m_translations.contains(de.text) && !keptOnPurpose);
        if (looksEnglish && !keptOnPurpose && de.text.contains(letters))
            untranslated << QStringLiteral("%1: %2: \"%3\"").arg(de.step, de.where, de.text);
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable(untranslated.join(QLatin1Char('\n'))));
}

// German's longer words fit the smallest window the app allows: no label or button is
// narrower than its text, no wrapped label shorter than its lines, no word of a tile wider than
// the tile.
void TestGerman::germanFitsTheSmallestWindow()
{
    QVERIFY(AppLanguage::install(QStringLiteral("de")));
    openApp();
    // Done before the walk, so that each screen is laid out at this size when it is measured.
    m_app->resize(m_app->minimumSize());
    QStringList clipped;
    walk([&](const QString &step) {
        QTest::qWait(0);
        for (const QWidget *widget : m_app->findChildren<QWidget *>()) {
            // A widget without any width has no room laid out for it, so measuring its text would
            // say nothing.
            if (!widget->isVisibleTo(m_app.get()) || widget->width() <= 0)
                continue;
            const auto *label = qobject_cast<const QLabel *>(widget);
            const auto *button = qobject_cast<const QAbstractButton *>(widget);
            if (const auto *tile = qobject_cast<const Tile *>(widget)) {
                // A tile wraps its label between words, in the font it paints with (smaller
                // for a long word, down to a floor): each word has to fit on a line of its own.
                button = nullptr;
                const QFontMetrics metrics(tile->labelFont());
                const QStringList words = tile->label().split(QLatin1Char(' '));
                for (const QString &word : words) {
                    const int needed = metrics.horizontalAdvance(word);
                    if (needed > tile->labelWidth())
                        clipped << QStringLiteral("%1: tile word \"%2\" needs %3 of %4 pixels")
                                       .arg(step, word)
                                       .arg(needed)
                                       .arg(tile->labelWidth());
                }
            }
            if (label && !label->text().isEmpty() && label->textFormat() != Qt::RichText) {
                // A wrapping label can trade width for height, so the height its text needs at the
                // present width decides. One that does not wrap has to have its full width. Rich
                // text is not measured here.
                const bool fits = label->wordWrap()
                                      ? label->heightForWidth(label->width()) <= label->height()
                                      : label->minimumSizeHint().width() <= label->width();
                if (!fits)
                    clipped << QStringLiteral("%1: \"%2\" in %3x%4")
                                   .arg(step, label->text())
                                   .arg(label->width())
                                   .arg(label->height());
            } else if (button && !button->text().isEmpty()) {
                // A styled button's size hint holds its padding and border as well.
                const int needed = button->sizeHint().width();
                if (needed > button->width())
                    clipped << QStringLiteral("%1: button \"%2\" needs %3 of %4 pixels")
                                   .arg(step, button->text())
                                   .arg(needed)
                                   .arg(button->width());
            }
        }
    });
    // Everything found is reported at once with its step, so that one run shows all the places
    // where a translation is too long.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestGerman)
#include "tst_german.moc"
