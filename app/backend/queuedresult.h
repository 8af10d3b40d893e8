#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

// Hands result to done on context's thread in a later turn of its event loop. The call is
// posted to context, so it is dropped if context is destroyed first; a null context or an empty
// done means nobody is waiting.
template <typename Result>
void postResult(QObject *context, const std::function<void(const Result &)> &done,
                const Result &result)
{
    if (!context || !done)
        return;
    QMetaObject::invokeMethod(
        context, [done, result] { done(result); }, Qt::QueuedConnection);
}
