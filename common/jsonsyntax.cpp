#include "jsonsyntax.h"

QString JsonSyntax::check(QByteArrayView text)
{
    JsonTokenizer tokens(text);
    for (;;) {
        switch (tokens.next().kind) {
        case JsonTokenizer::Kind::End:
            return {};
        case JsonTokenizer::Kind::Error:
            return tokens.errorMessage();
        default:
            break;
        }
    }
}
