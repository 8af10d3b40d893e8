#pragma once

#include "jsontokenizer.h"

#include <QByteArrayView>
#include <QString>

// A strict check of JSON text against RFC 8259, for input that Qt's lenient parser would take
// (raw control characters in strings, unknown escapes, numbers like ".5" or "1.", bytes that
// are not UTF-8, lone surrogates). Nesting is limited so hostile input cannot exhaust the stack.
class JsonSyntax final {
public:
    static constexpr int MaxNesting = JsonTokenizer::MaxDepth;

    // Empty when text is one valid JSON value with optional white space around it; else what
    // is wrong and where.
    static QString check(QByteArrayView text);
};
