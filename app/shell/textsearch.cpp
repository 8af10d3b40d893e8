/*
 * Finds a byte string by trying likely starts first and comparing the rest only there. find()
 * settles empty and one-byte needles itself, then runs through blocks of 16 starts where SSE2 is
 * available. findPlain() does the remaining starts, or the whole text without SSE2.
 */
#include "textsearch.h"

#include <cstring>

namespace {

// Needs a needle of at least one byte. With 10 bytes of text and a needle of 3, the last start is
// 7; a from beyond the last start gives -1.
qsizetype findPlain(const char *text, qsizetype size, const char *needle, qsizetype length,
                    qsizetype from)
{
    const char first = needle[0];
    const qsizetype lastStart = size - length;
    for (qsizetype at = from; at <= lastStart;) {
        const void *found = std::memchr(text + at, first, size_t(lastStart - at + 1));
        if (!found)
            return -1;
        at = static_cast<const char *>(found) - text;
        if (std::memcmp(text + at + 1, needle + 1, size_t(length - 1)) == 0)
            return at;
        ++at;
    }
    return -1;
}

} // namespace

qsizetype TextSearch::find(QByteArrayView haystack, QByteArrayView needle, qsizetype from)
{
    const qsizetype length = needle.size();
    const qsizetype size = haystack.size();
    if (length == 0)
        return from <= size ? from : -1;
    if (from < 0 || size - from < length)
        return -1;
    const char *text = haystack.data();
    const char *n = needle.data();
    // Besides being quicker, this keeps length - 2 below from going negative.
    if (length == 1) {
        const void *found = std::memchr(text + from, n[0], size_t(size - from));
        return found ? static_cast<const char *>(found) - text : -1;
    }
#ifdef TEXTSEARCH_SSE2
    const __m128i first = _mm_set1_epi8(n[0]);
    const __m128i last = _mm_set1_epi8(n[length - 1]);
    qsizetype at = from;
    // Blocks of 16 candidate starts while both loads stay inside the text.
    for (; at + length - 1 + 16 <= size; at += 16) {
        unsigned mask = TextSearch::candidates(text, at, length, first, last);
        while (mask != 0) {
            const int bit = TextSearch::lowestBit(mask);
            if (std::memcmp(text + at + bit + 1, n + 1, size_t(length - 2)) == 0)
                return at + bit;
            // Clears the lowest set bit (binary 1010 becomes 1000), so starts are tried from left
            // to right and the first match is the one returned.
            mask &= mask - 1;
        }
    }
    // Fewer than 16 starts are left here. With 40 bytes and a needle of 4, the blocks cover starts
    // 0 to 31 and this call covers 32 to 36.
    return findPlain(text, size, n, length, at);
#else
    return findPlain(text, size, n, length, from);
#endif
}
