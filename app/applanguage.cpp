/*
 * Finds the translations embedded in the program, picks one by the user's preferences and installs
 * it together with Qt's own. installForSystem() passes the system's language list to choose(),
 * which compares it with translated(), and hands the pick to install(). The installed pair is kept
 * in two function-local guarded pointers, so that the next install() can take it out first.
 */
#include "applanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QTranslator>

namespace {

const char *const ResourceFolder = ":/i18n";

// The translators are children of the application object; QPointer turns null when that object
// deletes them, so remove() cannot meet a dangling pointer.
QPointer<QTranslator> &appTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

QPointer<QTranslator> &qtTranslator()
{
    static QPointer<QTranslator> translator;
    return translator;
}

void remove(QPointer<QTranslator> &translator)
{
    if (!translator)
        return;
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

// "de-DE", "de_DE.UTF-8" and "de" all name German.
QString languageOf(const QString &name)
{
    // Without a separator indexOf() gives -1, and left(-1) returns the whole name.
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[-_.@]")));
    return name.left(end).toLower();
}

} // namespace

QStringList AppLanguage::translated()
{
    QStringList languages;
    const QStringList files =
        QDir(QLatin1String(ResourceFolder))
            .entryList({QStringLiteral("tollgate_*.qm")}, QDir::Files, QDir::Name);
    // 9 is the length of "tollgate_" and 3 that of ".qm": "tollgate_de.qm" has 14 characters,
    // which leaves 2, "de".
    for (const QString &file : files)
        languages.append(file.mid(9, file.size() - 9 - 3));
    return languages;
}

QString AppLanguage::choose(const QStringList &preferred)
{
    const QStringList available = translated();
    for (const QString &name : preferred) {
        const QString language = languageOf(name);
        // English first in the list means English, even when a translation follows.
        if (language == QLatin1String(Source) || available.contains(language))
            return language;
    }
    return QLatin1String(Source);
}

bool AppLanguage::install(const QString &language)
{
    // The old pair goes first, so a failed load below leaves the English source texts in effect.
    remove(appTranslator());
    remove(qtTranslator());
    if (language == QLatin1String(Source))
        return true;

    auto *app = new QTranslator(QCoreApplication::instance());
    if (!app->load(QStringLiteral("tollgate_") + language, QLatin1String(ResourceFolder))) {
        delete app;
        return false;
    }
    QCoreApplication::installTranslator(app);
    appTranslator() = app;

    // Qt's translations folder, or the one windeployqt puts next to the program.
    auto *qt = new QTranslator(QCoreApplication::instance());
    const QString qtFile = QStringLiteral("qtbase_") + language;
    if (qt->load(qtFile, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        qt->load(qtFile, QCoreApplication::applicationDirPath() + QLatin1String("/translations"))) {
        QCoreApplication::installTranslator(qt);
        qtTranslator() = qt;
    } else {
        delete qt;
    }
    return true;
}

QString AppLanguage::installForSystem()
{
    QString language = choose(QLocale::system().uiLanguages());
    if (!install(language)) {
        language = QLatin1String(Source);
        install(language);
    }
    return language;
}
