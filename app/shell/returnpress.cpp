/*
 * An event filter, one object per install() call, that turns a plain Return or Enter press on its
 * button into a click().
 */
#include "returnpress.h"

#include <QAbstractButton>
#include <QKeyEvent>

void ReturnPress::install(QAbstractButton *button)
{
    button->installEventFilter(new ReturnPress(button));
}

ReturnPress::ReturnPress(QAbstractButton *button)
    : QObject(button)
{
}

bool ReturnPress::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    // Enter on the number pad carries KeypadModifier; left in, it would fail the NoModifier test
    // below.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    auto *button = static_cast<QAbstractButton *>(watched);
    if (modifiers != Qt::NoModifier || !button->isEnabled())
        return false;
    // A held key presses once.
    if (!key->isAutoRepeat())
        button->click();
    return true;
}
