#pragma once

#include <QObject>
#include <QTest>

#include <functional>
#include <optional>
#include <source_location>

// What one asynchronous call handed to its callback, and how often it did.
template <typename Result> struct Awaited {
    std::optional<Result> result;
    int calls = 0;
};

// Starts a call with a context object and a callback, runs the event loop until the callback
// has run and a little longer (so a second completion would be counted), then destroys the
// context so that nothing can arrive afterwards.
//
// A callback that never runs fails the test here, naming the call's place. The caller still
// gets a result to read (a default one, which its later checks may take for success), so that
// nothing reads an empty optional; the failure stands regardless.
template <typename Result>
Awaited<Result>
awaitResult(const std::function<void(QObject *, std::function<void(const Result &)>)> &start,
            int timeoutMs = 20000, std::source_location where = std::source_location::current())
{
    Awaited<Result> awaited;
    QObject context;
    start(&context, [&awaited](const Result &result) {
        ++awaited.calls;
        awaited.result = result;
    });
    if (!QTest::qWaitFor([&] { return awaited.calls > 0; }, timeoutMs)) {
        QTest::qFail(qPrintable(QStringLiteral("no answer within %1 ms").arg(timeoutMs)),
                     where.file_name(), int(where.line()));
        awaited.result.emplace();
        return awaited;
    }
    QTest::qWait(30);
    return awaited;
}
