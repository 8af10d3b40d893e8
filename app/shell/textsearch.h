#pragma once

#include <QByteArrayView>

// Finding a byte string in a longer one, for searching many folded texts laid out one after
// another. Where the processor has SSE2 (every x86-64), 16 places are tried at once by comparing
// the needle's first and last bytes, and only where both agree are the bytes between compared.
// UTF-8 needs nothing more: a whole UTF-8 needle is found only at the start of a character.
namespace TextSearch {

// The offset of the first occurrence of needle in haystack at or after from, or -1. An empty
// needle is found at from.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);

} // namespace TextSearch
