/*
 * Decides whether a key reads as a 32-bit integer and orders two keys accordingly. One template,
 * asInt32, parses both UTF-16 and UTF-8 text, with the unit overloads bringing either character
 * type to char16_t, so both forms of integerValue follow the same rules. compare builds on it and
 * returns exactly -1, 0 or 1.
 */
#include "keyorder.h"

#include <limits>
#include <optional>

namespace {

char16_t unit(QChar c)
{
    return c.unicode();
}

char16_t unit(char c)
{
    return static_cast<unsigned char>(c);
}

// Matches ^-?(0*)\d{1,10}$ within the int32 range, as the service's own clients do.
template <typename Text> std::optional<qint32> asInt32(Text key)
{
    qsizetype i = 0;
    const qsizetype n = key.size();
    bool negative = false;
    if (i < n && unit(key[i]) == u'-') {
        negative = true;
        ++i;
    }
    // Leading zeros do not count towards the ten digits. The last character is always left, so
    // "000" still has a digit to read.
    while (i < n && unit(key[i]) == u'0' && n - i > 1)
        ++i;
    const qsizetype digits = n - i;
    // Ten digits keep value below 10^10, so the loop cannot overflow a qint64. The range is tested
    // after the sign is applied, which lets "-2147483648" in and keeps "2147483648" out. A lone
    // "-" has no digits and is refused here.
    if (digits < 1 || digits > 10)
        return std::nullopt;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = unit(key[i]);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(value);
}

} // namespace

std::optional<qint32> KeyOrder::integerValue(QStringView key)
{
    return asInt32(key);
}

std::optional<qint32> KeyOrder::integerValue(QByteArrayView utf8Key)
{
    return asInt32(utf8Key);
}

int KeyOrder::compare(QStringView a, QStringView b)
{
    if (a == b)
        return 0;
    const auto ia = asInt32(a);
    const auto ib = asInt32(b);
    if (ia && ib) {
        if (*ia != *ib)
            return *ia < *ib ? -1 : 1;
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        // Same value and same length, as with "-0" and "00". The texts differ, since equal ones
        // returned at the top, so this cannot be a tie.
        return a.compare(b) < 0 ? -1 : 1;
    }
    if (ia)
        return -1;
    if (ib)
        return 1;
    // QStringView::compare orders by UTF-16 code units, which is what the service does.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
