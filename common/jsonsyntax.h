#pragma once

#include <QByteArrayView>
#include <QString>

// A strict check of JSON text against RFC 8259, for input that Qt's lenient parser would take
// (raw control characters in strings, unknown escapes, numbers like ".5" or "1."). Nesting is
// limited so hostile input cannot exhaust the stack.
class JsonSyntax final {
public:
    static constexpr int MaxNesting = 512;

    // Empty when text is one valid JSON value with optional white space around it; else what
    // is wrong and where.
    static QString check(QByteArrayView text);
};
