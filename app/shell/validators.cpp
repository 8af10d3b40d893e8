#include "validators.h"

#include <QRegularExpression>

Validator requiredValidator(const QString &message)
{
    return [message](const QString &text) -> std::optional<QString> {
        if (text.trimmed().isEmpty())
            return message;
        return std::nullopt;
    };
}

std::optional<QString> emailValidator(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Please enter your email address");
    static const QRegularExpression pattern(QStringLiteral("\\S+@\\S+\\.\\S+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.match(text).hasMatch())
        return QStringLiteral("Please enter a valid email address");
    return std::nullopt;
}

std::optional<QString> passwordValidator(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("This field is required");
    if (trimmed.size() > 5)
        return std::nullopt;
    return QStringLiteral("Password must be at least 6 characters in length");
}
