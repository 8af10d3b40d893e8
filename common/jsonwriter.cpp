/*
 * Serializes a value by appending to a single buffer that append passes down as it recurses
 * through arrays and objects. String values and keys both go through appendString, which converts
 * them to UTF-8, and on to appendUtf8String, which copies text in one piece when needsEscape finds
 * nothing and otherwise escapes it run by run. The members of an object are put in KeyOrder's
 * order before they are written.
 */
#include "jsonwriter.h"

#include "keyorder.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

QByteArray JsonWriter::write(const QJsonValue &value)
{
    QByteArray out;
    append(out, value);
    return out;
}

void JsonWriter::appendString(QByteArray &out, QStringView text)
{
    appendUtf8String(out, text.toUtf8());
}

namespace {

// Bytes from 0x80 up are plain, so multi-byte UTF-8 sequences are copied unchanged. The test must
// name the same bytes as needsEscape: one that is missed there would take the short way out and be
// written raw.
bool isPlain(unsigned char c)
{
    return c >= 0x20 && c != 0x7f && c != '"' && c != '\\';
}

} // namespace

// The whole text is looked at, without stopping at the first byte to escape, so the loop has no
// branch and the compiler can take many bytes at a time: values of megabytes pass through here
// on every write and every read.
bool JsonWriter::needsEscape(QByteArrayView utf8)
{
    unsigned char found = 0;
    for (const char ch : utf8) {
        // Where char is signed, a byte from 0x80 up would be negative and count as a control
        // character.
        const auto c = static_cast<unsigned char>(ch);
        found |= static_cast<unsigned char>((c < 0x20) | (c == 0x7f) | (c == '"') | (c == '\\'));
    }
    return found != 0;
}

void JsonWriter::appendUtf8String(QByteArray &out, QByteArrayView utf8)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    if (!needsEscape(utf8)) {
        out.append(utf8).append('"');
        return;
    }
    // The plain runs between the bytes to escape go in whole.
    qsizetype run = 0;
    // run marks the first byte not yet copied. In a"b the quote at i = 1 sends out the one byte
    // before it and moves run to 2; the append after the loop then writes the b.
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (isPlain(c))
            continue;
        out.append(utf8.sliced(run, i - run));
        run = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        default:
            out.append("\\u00");
            out.append(hex[c >> 4]);
            out.append(hex[c & 0xf]);
        }
    }
    // When the last byte was escaped, run equals the size and this slice is empty.
    out.append(utf8.sliced(run));
    out.append('"');
}

void JsonWriter::append(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // JSON has no text for NaN or the infinities.
        if (!std::isfinite(d)) {
            out.append("null");
        } else if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
            // Below 2^53 in magnitude a whole double converts to qint64 exactly and prints without
            // fraction or exponent: 1e6 gives 1000000, and -0.0 gives 0.
            out.append(QByteArray::number(static_cast<qint64>(d)));
        } else {
            // The shortest digits that read back as the same double. Whole numbers from 2^53 up
            // come here too and may be written with an exponent.
            out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
        }
        break;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out.append('[');
        bool first = true;
        for (const QJsonValue &item : array) {
            if (!first)
                out.append(',');
            first = false;
            append(out, item);
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Each key's number is worked out once. The object keeps its keys in UTF-16 order, the
        // database's order for keys that are not numbers, so usually only numbers move.
        struct Member {
            QString key;
            // Stays valid because object is const and outlives members.
            QJsonObject::const_iterator at;
            std::optional<qint32> number;
        };
        std::vector<Member> members;
        members.reserve(object.size());
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            QString key = it.key();
            const std::optional<qint32> number = KeyOrder::integerValue(QStringView(key));
            members.push_back({std::move(key), it, number});
        }
        // Numbers go before other keys. Equal numbers spelt differently, such as "1" and "01", are
        // settled by KeyOrder::less, so two different keys never compare as equal and the unstable
        // std::sort has only one possible result.
        const auto less = [](const Member &a, const Member &b) {
            if (a.number && b.number) {
                if (*a.number != *b.number)
                    return *a.number < *b.number;
                return KeyOrder::less(a.key, b.key);
            }
            if (a.number || b.number)
                return bool(a.number);
            return a.key < b.key;
        };
        // The linear check spares the sort when no key is a number, or when the numbers already
        // stand right, as "0" to "9" do. With "10" present, text order puts it before "2" and the
        // sort is needed.
        if (!std::is_sorted(members.begin(), members.end(), less))
            std::sort(members.begin(), members.end(), less);
        out.append('{');
        bool first = true;
        for (const Member &m : members) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, m.key);
            out.append(':');
            append(out, m.at.value());
        }
        out.append('}');
        break;
    }
    }
}
