/*
 * Tests AppLanguage without opening an app window: choose is fed preference lists directly, and
 * install is judged by its return value and by the text of a Qt menu. The installed language
 * outlives a test function, so cleanup puts the source language back after each one and no test
 * inherits German from another.
 */
#include "applanguage.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

// Which language the app picks from the user's preferences, and that its translations (the
// app's own and Qt's) come and go with it.
class TestLanguage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QVERIFY(AppLanguage::install(AppLanguage::Source)); }
    void germanIsBuiltIn();
    void choose_data();
    void choose();
    void qtTextsFollowTheLanguage();
    void unknownLanguageIsRefused();
};

void TestLanguage::germanIsBuiltIn()
{
    QVERIFY2(AppLanguage::translated().contains("de"),
             qPrintable(AppLanguage::translated().join(',')));
    QVERIFY(!AppLanguage::translated().contains("en"));
}

void TestLanguage::choose_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("German of Germany") << QStringList{"de-DE", "de"} << "de";
    QTest::newRow("German of Austria, as LANG writes it") << QStringList{"de_AT.UTF-8"} << "de";
    // English needs no translation but still counts as a match, so the search does not go on to
    // German.
    QTest::newRow("English before German") << QStringList{"en-GB", "de-DE"} << "en";
    QTest::newRow("no translation, then German") << QStringList{"fr-FR", "fr", "de"} << "de";
    QTest::newRow("no translation at all") << QStringList{"fr-FR", "fr"} << "en";
    QTest::newRow("the C locale") << QStringList{"C"} << "en";
    QTest::newRow("nothing") << QStringList() << "en";
}

void TestLanguage::choose()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, chosen);
    QCOMPARE(AppLanguage::choose(preferred), chosen);
}

// Qt's own texts, such as a text field's context menu, are translated with the app's.
void TestLanguage::qtTextsFollowTheLanguage()
{
    // Builds a new field and menu on each call, because the menu takes its texts when it is
    // created; an old one would keep the former language. An empty menu gives an empty string,
    // which fails the checks below.
    const auto undoText = [] {
        QLineEdit edit;
        edit.setText("x");
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        return menu->actions().value(0) ? menu->actions().first()->text() : QString();
    };
    // Compares only the start, since Qt may append a tab and the shortcut to the text.
    QVERIFY(undoText().startsWith("&Undo"));
    QVERIFY(AppLanguage::install("de"));
    QVERIFY2(undoText().startsWith(QString::fromUtf8("&Rückgängig")), qPrintable(undoText()));
    QVERIFY(AppLanguage::install("en"));
    QVERIFY(undoText().startsWith("&Undo"));
}

void TestLanguage::unknownLanguageIsRefused()
{
    QVERIFY(!AppLanguage::install("xx"));
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
