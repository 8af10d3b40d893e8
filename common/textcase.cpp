/*
 * Converts letter case with Qt's Unicode mapping and adds the context rule for the capital sigma.
 * toLowerCase goes through the text code point by code point only when it contains that letter,
 * asking isFinalSigma, which looks both ways from it in the source text. Both walks read through
 * codePointAt, which keeps surrogate pairs together.
 */
#include "textcase.h"

namespace {

// i must lie within text. An unpaired surrogate comes back as its own value with length 1, so a
// caller adding length always moves on.
char32_t codePointAt(const QString &text, qsizetype i, qsizetype *length)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *length = 1;
    return c.unicode();
}

bool isCased(char32_t c)
{
    return QChar::isLower(c) || QChar::isUpper(c) || QChar::isTitleCase(c);
}

// Unicode's Case_Ignorable: marks, format characters, modifiers, and the word-inner
// punctuation (apostrophes, full stops, colons, middle dots).
bool isCaseIgnorable(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        break;
    }
    // Listed one by one because their categories are too wide: the full stop shares its category
    // with the comma, which is not ignorable.
    switch (c) {
    case 0x0027:
    case 0x002E:
    case 0x003A:
    case 0x00B7:
    case 0x0387:
    case 0x05F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
        return true;
    default:
        return false;
    }
}

// Final_Sigma: a cased letter (then case-ignorables) before, and no cased letter after.
bool isFinalSigma(const QString &text, qsizetype at)
{
    bool casedBefore = false;
    // Only the nearest character that is not ignorable decides: before the sigma in "Α'Σ" the
    // apostrophe is skipped and the Α counts.
    for (qsizetype i = at; i > 0;) {
        --i;
        // Going backwards meets the low half of a pair first; step on to the high half so that
        // codePointAt reads the whole character.
        if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            --i;
        qsizetype length = 0;
        const char32_t c = codePointAt(text, i, &length);
        if (isCaseIgnorable(c))
            continue;
        casedBefore = isCased(c);
        break;
    }
    if (!casedBefore)
        return false;
    // The capital sigma is a single UTF-16 unit, so the next character starts at at + 1. In "ΟΣ."
    // the full stop is skipped, the text ends and the sigma is final; in "ΟΣΑ" the Α makes it not
    // final.
    for (qsizetype i = at + 1; i < text.size();) {
        qsizetype length = 0;
        const char32_t c = codePointAt(text, i, &length);
        i += length;
        if (isCaseIgnorable(c))
            continue;
        return !isCased(c);
    }
    return true;
}

} // namespace

QString TextCase::toLowerCase(const QString &text)
{
    // QString::toLower applies the full mapping (U+0130 becomes "i" and a combining dot)
    // but not the sigma rule.
    QString lower = text.toLower();
    if (!text.contains(QChar(0x03A3)))
        return lower;
    QString out;
    out.reserve(lower.size());
    // Walks text rather than lower, because lowering can change the length (U+0130 becomes two
    // units) and the indexes would no longer match.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 0;
        const char32_t c = codePointAt(text, i, &length);
        if (c == 0x03A3)
            out.append(isFinalSigma(text, i) ? QChar(0x03C2) : QChar(0x03C3));
        else
            out.append(QString(text.mid(i, length)).toLower());
        i += length;
    }
    return out;
}

QString TextCase::toUpperCase(const QString &text)
{
    return text.toUpper();
}
