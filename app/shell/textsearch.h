#pragma once

#include <QByteArrayView>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#include <emmintrin.h>
#define TEXTSEARCH_SSE2 1
#endif

// Finding a byte string in a longer one, for searching many folded texts laid out one after
// another. Where the processor has SSE2 (every x86-64), 16 places are tried at once by comparing
// the needle's first and last bytes, and only where both agree are the bytes between compared.
// UTF-8 needs nothing more: a whole UTF-8 needle is found only at the start of a character.
namespace TextSearch {

#ifdef TEXTSEARCH_SSE2
inline int lowestBit(unsigned mask)
{
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, mask);
    return int(index);
#else
    return __builtin_ctz(mask);
#endif
}

// A bit for each of the 16 places from text + at where a needle of this length starting with
// first and ending with last may stand: its first and last bytes both agree there.
inline unsigned candidates(const char *text, qsizetype at, qsizetype length, __m128i first,
                           __m128i last)
{
    const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
    const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at + length - 1));
    return unsigned(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
}
#endif

// The offset of the first occurrence of needle in haystack at or after from, or -1. An empty
// needle is found at from.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);

// Calls found(offset) for every occurrence of needle (not empty) in haystack, overlapping ones
// included, in order. One pass in blocks of 16 with no call per occurrence: for texts where most
// places hold a match, where find() would be called once for each.
template <typename Found>
void forEach(QByteArrayView haystack, QByteArrayView needle, Found &&found)
{
    const qsizetype length = needle.size();
    const qsizetype size = haystack.size();
    if (length == 0 || size < length)
        return;
    const char *text = haystack.data();
    const char *n = needle.data();
    qsizetype at = 0;
#ifdef TEXTSEARCH_SSE2
    const __m128i first = _mm_set1_epi8(n[0]);
    const __m128i last = _mm_set1_epi8(n[length - 1]);
    for (; at + length - 1 + 16 <= size; at += 16) {
        unsigned mask = candidates(text, at, length, first, last);
        while (mask != 0) {
            const qsizetype start = at + lowestBit(mask);
            if (length <= 2 || std::memcmp(text + start + 1, n + 1, size_t(length - 2)) == 0)
                found(start);
            mask &= mask - 1;
        }
    }
#endif
    for (; at + length <= size; ++at) {
        if (text[at] == n[0] && std::memcmp(text + at + 1, n + 1, size_t(length - 1)) == 0)
            found(at);
    }
}

} // namespace TextSearch
