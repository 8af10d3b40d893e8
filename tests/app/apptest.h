#pragma once

#include "navigationstack.h"
#include "noticebar.h"
#include "screen.h"
#include "testconfig.h"
#include "titlebar.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QToolButton>

// Helpers for driving the screens as a user would: widgets are found by objectName, text is
// typed key by key and buttons are clicked with the mouse.

// The class names of the screens on the stack, bottom first.
inline QStringList screenNames(const NavigationStack *stack)
{
    QStringList names;
    for (const Screen *screen : stack->screens())
        names << QString::fromLatin1(screen->metaObject()->className());
    return names;
}

inline QLineEdit *field(const QWidget *screen, const QString &name)
{
    auto *edit = screen->findChild<QLineEdit *>(name);
    if (!edit)
        qWarning("no field %s", qPrintable(name));
    return edit;
}

inline void typeInto(const QWidget *screen, const QString &name, const QString &text)
{
    QLineEdit *edit = field(screen, name);
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The message under a field, empty when none is shown.
inline QString messageUnder(const QWidget *screen, const QString &name)
{
    const auto *label = screen->findChild<QLabel *>(name + QLatin1String("Message"));
    return label && !label->isHidden() ? label->text() : QString();
}

inline QAbstractButton *button(const QWidget *screen, const QString &name)
{
    auto *found = screen->findChild<QAbstractButton *>(name);
    if (!found)
        qWarning("no button %s", qPrintable(name));
    return found;
}

inline void click(const QWidget *screen, const QString &name)
{
    QTest::mouseClick(button(screen, name), Qt::LeftButton);
}

inline bool showsBackControl(const Screen *screen)
{
    return screen->titleBar() && screen->titleBar()->isBackVisible();
}

// The notice now showing, or empty.
inline QString notice(const NavigationStack *stack)
{
    return stack->noticeBar()->isShowing() ? stack->noticeBar()->text() : QString();
}

// A folder holding tollgate.json with the given text.
inline bool writeConfig(const QString &folder, const QByteArray &json)
{
    QFile file(QDir(folder).filePath(QStringLiteral("tollgate.json")));
    return file.open(QIODevice::WriteOnly) && file.write(json) == json.size();
}

// A configuration for a backend at 127.0.0.1:port with admin@example.com as administrator.
inline QByteArray configFor(quint16 port)
{
    return TestConfig::json(QStringLiteral("127.0.0.1:%1").arg(port));
}
