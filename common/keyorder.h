#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// The database's default order of child keys: keys that read as 32-bit signed integers come
// first in numeric order (the shorter text first on equal value), then all other keys by
// UTF-16 code units.
class KeyOrder final {
public:
    static int compare(QStringView a, QStringView b);
    static bool less(QStringView a, QStringView b) { return compare(a, b) < 0; }

    // The key's value when it sorts as an integer (^-?(0*)\d{1,10}$ within the int32 range).
    static std::optional<qint32> integerValue(QStringView key);
    static std::optional<qint32> integerValue(QByteArrayView utf8Key);

    struct Less {
        bool operator()(QStringView a, QStringView b) const { return compare(a, b) < 0; }
    };
};
