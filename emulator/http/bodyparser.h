#pragma once

#include "jsontokenizer.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// Reads the JSON body of a write in one pass of JsonTokenizer, straight into the form the
// database stores (arrays become objects keyed "0", "1", ...; null members and empty objects
// vanish). The tokenizer refuses what is not JSON (strict syntax, UTF-8, lone surrogates); this
// adds the database's own rules: keys, the depth of 32 and the 768 bytes of every stored path,
// strings over 10 MB, numbers too large to be finite.
// The work one write may cause is limited, so that any body up to the size limit is read, and
// stored if it is good, in a bounded time (about 200 ms on a small machine): MaxLeaves values,
// each path of a multi-path update counting PathCost more, for the deletes it takes to place
// it. Parsing stops as soon as the limit is passed.
class BodyParser final {
public:
    static constexpr qsizetype MaxStringBytes = 10 * 1024 * 1024;
    static constexpr qint64 MaxLeaves = 16000;
    static constexpr qint64 PathCost = 3;

    // One member of a multi-path update: its path relative to the request's, and its value
    // (null deletes).
    struct Member {
        QString key;
        QStringList path;
        QJsonValue value;
    };

    // The value of a PUT or POST to base.
    bool parseValue(QByteArrayView body, const QStringList &base, QJsonValue *value);
    // The members of a PATCH to base, each key a path of its own.
    bool parseUpdate(QByteArrayView body, const QStringList &base, QList<Member> *members);

    QString error() const { return m_error; }
    bool tooLarge() const { return m_tooLarge; } // refused for MaxLeaves alone

private:
    using Token = JsonTokenizer::Token;

    bool value(const Token &token, QJsonValue *out);
    bool object(QJsonValue *out);
    bool array(QJsonValue *out);
    bool tokenError();              // the tokenizer's error, in the database's words
    bool enter(qsizetype keyBytes); // one level down, checking depth and path length
    void leave(qsizetype keyBytes);
    bool leaf();
    bool count(qint64 cost); // adds to the work of this write; false past the limit
    bool invalid(const QString &what);
    void start(QByteArrayView body, const QStringList &base);
    bool finish();

    JsonTokenizer m_tokens{QByteArrayView()};
    int m_depth = 0;           // segments in the path of the value being read
    qsizetype m_pathBytes = 0; // its length as stored: a slash and the key per segment
    qint64 m_leaves = 0;
    QString m_error;
    bool m_tooLarge = false;
};
