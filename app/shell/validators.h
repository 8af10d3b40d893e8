#pragma once

#include <QString>

#include <functional>
#include <optional>

// A validator judges a field's current text: nothing when it is valid, else the one message
// to show under the field. A null QString counts as an empty text.
using Validator = std::function<std::optional<QString>(const QString &text)>;

// Accepts any text that is not empty once Unicode white space is trimmed from both ends.
Validator requiredValidator(const QString &message);

// Not blank, and somewhere in the untrimmed text: non-blanks, "@", non-blanks, ".", non-blanks.
std::optional<QString> emailValidator(const QString &text);

// Not blank, and more than five UTF-16 code units once trimmed.
std::optional<QString> passwordValidator(const QString &text);
