#pragma once

#include <QString>
#include <QStringList>

// The language of the user interface. The English texts in the code are the source language;
// every other language is a translation built into the program (translations/tollgate_xx.ts,
// embedded as :/i18n/tollgate_xx.qm). Qt's own texts (the context menus of text fields, the
// buttons of its dialogs) come from Qt's translations, qtbase_xx.qm in Qt's translations folder.
//
// Thread: the GUI thread, with the application object in place.
class AppLanguage final {
public:
    static constexpr const char *Source = "en";

    // The languages with a built-in translation, as two-letter codes.
    static QStringList translated();

    // The first of the user's preferred languages that is English or has a translation, or
    // English when none is. preferred is ordered by preference, as QLocale::uiLanguages()
    // gives it ("de-DE", "de", ...): on Linux from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, on
    // Windows the user's display language.
    static QString choose(const QStringList &preferred);

    // Installs the translations of language (the app's and Qt's) in place of any installed
    // before; English removes them. Returns false when the app's translation cannot be loaded.
    // Qt's own translation is optional: without it Qt's texts stay English.
    static bool install(const QString &language);

    // choose() from the system's preferences, then install().
    static QString installForSystem();
};
