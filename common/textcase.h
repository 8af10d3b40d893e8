#pragma once

#include <QString>

// Letter case as the database's rules language and JavaScript see it. Qt's case-insensitive
// comparison folds case (U+017F "ſ" matches "s"), which is not what a rule's toLowerCase()
// does; e-mail addresses that decide who may do what are compared through this instead.
class TextCase final {
public:
    // String.prototype.toLowerCase: the full, language-neutral mapping of Unicode, with the
    // one context rule it has (a capital sigma at the end of a word becomes "ς").
    static QString toLowerCase(const QString &text);
    static QString toUpperCase(const QString &text);
};
