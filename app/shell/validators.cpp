/*
 * Checks field texts with functions that keep no state between calls, testing for blank first so
 * that an empty field gets its own message.
 */
#include "validators.h"

#include <QCoreApplication>
#include <QRegularExpression>

Validator requiredValidator(const QString &message)
{
    // Captures message by value, so the validator may outlive the caller's string.
    return [message](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return message;
        return std::nullopt;
    };
}

std::optional<QString> emailValidator(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QCoreApplication::translate("Validators", "Please enter your email address");
    static const QRegularExpression pattern(QStringLiteral("\\S+@\\S+\\.\\S+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.match(text).hasMatch())
        return QCoreApplication::translate("Validators", "Please enter a valid email address");
    return std::nullopt;
}

std::optional<QString> passwordValidator(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QCoreApplication::translate("Validators", "This field is required");
    // Outer blanks don't count: "abcdef" passes, while " abcde " has five units left and fails.
    if (trimmed.size() > 5)
        return std::nullopt;
    return QCoreApplication::translate("Validators",
                                       "Password must be at least 6 characters in length");
}
