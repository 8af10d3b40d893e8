/*
 * Checks text by tokenizing it to the end, keeping only the error.
 */
#include "jsonsyntax.h"

QString JsonSyntax::check(QByteArrayView text)
{
    JsonTokenizer tokens(text);
    return tokens.readToEnd() ? QString() : tokens.errorMessage();
}
