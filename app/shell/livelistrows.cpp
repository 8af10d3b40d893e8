/*
 * Holds the rows in a list of pieces, each with its rows, their folded texts joined into one byte
 * array, and the offset at which each text ends. m_firstRow gives the row each piece starts at, so
 * a row number leads to its piece by binary search and an edit touches one piece plus the later
 * starts. Two look-up tables lead from a key's hash or a deadline to the piece that holds the row.
 * They point at the pieces themselves, so a row has to leave its table before its piece goes. They
 * may be dropped and are then rebuilt at the next look-up.
 */
#include "livelistrows.h"

#include "textsearch.h"

#include <algorithm>
#include <iterator>
#include <thread>

namespace {

// A piece filled at once holds this many rows; one that grows to twice as many is split.
constexpr qsizetype kPieceRows = 512;

} // namespace

LiveListRows::LiveListRows() = default;

LiveListRows::~LiveListRows() = default;

// With starts 0, 512 and 1024, row 600 finds 1024 as the first start above it, and the piece
// before that is number 1. Row 512 also gives 1, since upper_bound passes over an equal start.
qsizetype LiveListRows::pieceOf(qsizetype row) const
{
    // The last piece that starts at or before row; pieces are never empty.
    const auto it = std::upper_bound(m_firstRow.begin(), m_firstRow.end(), row);
    return qsizetype(it - m_firstRow.begin()) - 1;
}

const LiveListRows::Row &LiveListRows::at(qsizetype row) const
{
    const qsizetype p = pieceOf(row);
    return m_pieces[size_t(p)]->rows[size_t(row - m_firstRow[size_t(p)])];
}

// The view points into the piece's own bytes and holds only until that piece is next changed.
QByteArrayView LiveListRows::foldedAt(qsizetype row) const
{
    const qsizetype p = pieceOf(row);
    const Piece &piece = *m_pieces[size_t(p)];
    const qsizetype local = row - m_firstRow[size_t(p)];
    const qsizetype begin = piece.begin(local);
    return QByteArrayView(piece.folded).sliced(begin, piece.ends[size_t(local)] - begin);
}

// A row is in one table at a time: by key while it is a child, by deadline once it leaves. That is
// why a look-up by key does not meet leaving rows through their own entries.
void LiveListRows::indexRow(const Row &row, quint32 hash, Piece *piece)
{
    if (!m_indexed)
        return;
    if (row.leavingUntil < 0)
        m_pieceOfKey.insert(hash, piece);
    else
        m_pieceOfLeaving.insert(row.leavingUntil, piece);
}

// Goes by the row's present leavingUntil, so it must be called before that changes. Several keys
// may share a hash, so the piece is named as well; a deadline is distinct and enough alone.
void LiveListRows::unindexRow(const Row &row, quint32 hash, Piece *piece)
{
    if (!m_indexed)
        return;
    if (row.leavingUntil < 0)
        m_pieceOfKey.remove(hash, piece);
    else
        m_pieceOfLeaving.remove(row.leavingUntil);
}

void LiveListRows::buildIndex()
{
    m_pieceOfKey.clear();
    m_pieceOfLeaving.clear();
    m_pieceOfKey.reserve(m_size);
    // Set before the loop, because indexRow() does nothing while it is false.
    m_indexed = true;
    for (const auto &piece : m_pieces) {
        // keyHashes runs parallel to rows. It is not kept up while the index is off, so it is
        // filled afresh.
        piece->keyHashes.clear();
        piece->keyHashes.reserve(piece->rows.capacity());
        for (const Row &row : piece->rows) {
            const quint32 hash = keyHash(row.snapshot.key());
            indexRow(row, hash, piece.get());
            piece->keyHashes.push_back(hash);
        }
    }
}

// Cut to 32 bits, so different keys can share a hash; whoever looks up by it must compare the keys
// too.
quint32 LiveListRows::keyHash(const QString &key)
{
    return quint32(qHash(key));
}

// Each start is worked out from the piece before, so everything ahead of p must already be right.
// Pieces of 512, 300 and 40 rows start at 0, 512 and 812.
void LiveListRows::renumberFrom(qsizetype p)
{
    for (qsizetype i = p; i < qsizetype(m_pieces.size()); ++i) {
        m_pieces[size_t(i)]->index = i;
        m_firstRow[size_t(i)] =
            i == 0 ? 0
                   : m_firstRow[size_t(i - 1)] + qsizetype(m_pieces[size_t(i - 1)]->rows.size());
    }
}

void LiveListRows::insertInPiece(qsizetype p, qsizetype local, Row value, QByteArrayView folded)
{
    Piece &piece = *m_pieces[size_t(p)];
    // Read before ends changes. With texts "ab" and "cd", ends is 2, 4; putting "xyz" between them
    // gives begin 2, moves the 4 to 7 and inserts 5, so ends becomes 2, 5, 7.
    const qsizetype begin = piece.begin(local);
    piece.folded.insert(begin, folded);
    const auto length = quint32(folded.size());
    for (auto it = piece.ends.begin() + local; it != piece.ends.end(); ++it)
        *it += length;
    piece.ends.insert(piece.ends.begin() + local, quint32(begin) + length);
    // The key has to be read before value is moved into rows below.
    if (m_indexed) {
        const quint32 hash = keyHash(value.snapshot.key());
        indexRow(value, hash, &piece);
        piece.keyHashes.insert(piece.keyHashes.begin() + local, hash);
    }
    piece.rows.insert(piece.rows.begin() + local, std::move(value));
    ++m_size;
    for (auto it = m_firstRow.begin() + p + 1; it != m_firstRow.end(); ++it)
        ++*it;
    // Comes last, when rows, texts, ends and starts agree again, since splitPiece() relies on all
    // of them.
    if (qsizetype(piece.rows.size()) >= 2 * kPieceRows)
        splitPiece(p);
}

// Moves the upper half of the rows into a new piece right after this one. The lower half stays in
// the same Piece object, so its index entries remain valid and only the moved rows need theirs
// changed.
void LiveListRows::splitPiece(qsizetype p)
{
    Piece &piece = *m_pieces[size_t(p)];
    const qsizetype keep = qsizetype(piece.rows.size()) / 2;
    auto second = std::make_unique<Piece>();
    // Taken while ends is still whole; this is the offset at which the moved texts begin.
    const qsizetype cut = piece.begin(keep);
    second->rows.reserve(size_t(kPieceRows * 2));
    second->rows.assign(std::make_move_iterator(piece.rows.begin() + keep),
                        std::make_move_iterator(piece.rows.end()));
    piece.rows.erase(piece.rows.begin() + keep, piece.rows.end());
    second->folded = piece.folded.sliced(cut);
    piece.folded.truncate(cut);
    second->ends.reserve(size_t(kPieceRows * 2));
    // Offsets count from the start of their own piece. With ends 3, 5, 9, 12 and two rows kept,
    // cut is 5 and the new piece gets 4 and 7.
    for (auto it = piece.ends.begin() + keep; it != piece.ends.end(); ++it)
        second->ends.push_back(*it - quint32(cut));
    piece.ends.erase(piece.ends.begin() + keep, piece.ends.end());
    if (m_indexed) {
        second->keyHashes.reserve(size_t(kPieceRows * 2));
        second->keyHashes.assign(piece.keyHashes.begin() + keep, piece.keyHashes.end());
        piece.keyHashes.erase(piece.keyHashes.begin() + keep, piece.keyHashes.end());
    }
    if (m_indexed) {
        for (size_t i = 0; i < second->rows.size(); ++i) {
            const Row &row = second->rows[i];
            if (row.leavingUntil < 0)
                m_pieceOfKey.move(second->keyHashes[i], &piece, second.get());
            else
                m_pieceOfLeaving.insert(row.leavingUntil, second.get());
        }
    }
    m_pieces.insert(m_pieces.begin() + p + 1, std::move(second));
    // The 0 only makes room; renumberFrom() fills in the real start and the new positions of the
    // pieces behind it.
    m_firstRow.insert(m_firstRow.begin() + p + 1, 0);
    renumberFrom(p + 1);
}

// The piece is destroyed here, so no index entry may still point at it; erase() has taken out the
// last row's entry by then.
void LiveListRows::removePiece(qsizetype p)
{
    m_pieces.erase(m_pieces.begin() + p);
    m_firstRow.erase(m_firstRow.begin() + p);
    renumberFrom(p);
}

void LiveListRows::insert(qsizetype row, Row value, QByteArrayView folded)
{
    // A row past the end is taken as the end. Otherwise the new row goes into the piece that now
    // holds that row number, so inserting at the first row of a piece puts it at that piece's
    // front.
    if (m_pieces.empty() || row >= m_size) {
        append(std::move(value), folded);
        return;
    }
    const qsizetype p = pieceOf(row);
    insertInPiece(p, row - m_firstRow[size_t(p)], std::move(value), folded);
}

void LiveListRows::append(Row value, QByteArrayView folded)
{
    // Inserts can have grown the last piece beyond 512 rows, hence the comparison with >=.
    if (m_pieces.empty() || qsizetype(m_pieces.back()->rows.size()) >= kPieceRows) {
        auto piece = std::make_unique<Piece>();
        piece->rows.reserve(size_t(kPieceRows));
        piece->ends.reserve(size_t(kPieceRows));
        piece->index = qsizetype(m_pieces.size());
        // m_size does not count the new row yet, so it is the row number at which the new piece
        // starts.
        m_firstRow.push_back(m_size);
        m_pieces.push_back(std::move(piece));
    }
    Piece &piece = *m_pieces.back();
    piece.folded.append(folded);
    // The end of the newest text is simply the length of all texts so far. Offsets have 32 bits,
    // which bounds the bytes one piece can hold.
    piece.ends.push_back(quint32(piece.folded.size()));
    if (m_indexed) {
        const quint32 hash = keyHash(value.snapshot.key());
        indexRow(value, hash, &piece);
        piece.keyHashes.push_back(hash);
    }
    piece.rows.push_back(std::move(value));
    ++m_size;
}

void LiveListRows::erase(qsizetype row)
{
    const qsizetype p = pieceOf(row);
    Piece &piece = *m_pieces[size_t(p)];
    const qsizetype local = row - m_firstRow[size_t(p)];
    // Done first, while the row, its hash and its deadline are still there to be read.
    if (m_indexed)
        unindexRow(piece.rows[size_t(local)], piece.keyHashes[size_t(local)], &piece);
    // With texts "ab", "xyz", "cd" and ends 2, 5, 7, erasing the middle one gives begin 2 and
    // length 3; ends becomes 2, 7 and then 2, 4.
    const qsizetype begin = piece.begin(local);
    const quint32 length = piece.ends[size_t(local)] - quint32(begin);
    piece.folded.remove(begin, length);
    piece.ends.erase(piece.ends.begin() + local);
    for (auto it = piece.ends.begin() + local; it != piece.ends.end(); ++it)
        *it -= length;
    piece.rows.erase(piece.rows.begin() + local);
    if (m_indexed)
        piece.keyHashes.erase(piece.keyHashes.begin() + local);
    --m_size;
    // Pieces must not be empty, or two would start at the same row. removePiece() works out the
    // later starts itself, so the loop below is skipped.
    if (piece.rows.empty()) {
        removePiece(p);
        return;
    }
    for (auto it = m_firstRow.begin() + p + 1; it != m_firstRow.end(); ++it)
        --*it;
}

void LiveListRows::replace(qsizetype row, Row value, QByteArrayView folded)
{
    const qsizetype p = pieceOf(row);
    Piece &piece = *m_pieces[size_t(p)];
    const qsizetype local = row - m_firstRow[size_t(p)];
    Row &old = piece.rows[size_t(local)];
    // A plain change of value keeps key and deadline, and the index then needs no work. The test
    // has to come before old is overwritten.
    if (old.leavingUntil != value.leavingUntil || old.snapshot.key() != value.snapshot.key()) {
        if (m_indexed) {
            unindexRow(old, piece.keyHashes[size_t(local)], &piece);
            const quint32 hash = keyHash(value.snapshot.key());
            indexRow(value, hash, &piece);
            piece.keyHashes[size_t(local)] = hash;
        }
    }
    old = std::move(value);
    const qsizetype begin = piece.begin(local);
    const qsizetype oldLength = piece.ends[size_t(local)] - begin;
    // An unchanged search text, common when another field changed, costs one comparison and no
    // shifting.
    if (folded != QByteArrayView(piece.folded).sliced(begin, oldLength)) {
        piece.folded.replace(begin, oldLength, folded);
        const auto delta = quint32(folded.size() - oldLength); // wraps for a shorter text
        // Starts at the row itself, whose end moves too. Going from 5 bytes to 3, delta is 2 to
        // the power of 32 less 2, and an end of 7 wraps round to 5.
        for (auto it = piece.ends.begin() + local; it != piece.ends.end(); ++it)
            *it += delta;
    }
}

// Moves the row from the key table to the deadline table, after which rowOfKey() no longer finds
// it. The field changes between the two calls because each picks its table by it.
void LiveListRows::setLeaving(qsizetype row, qint64 until)
{
    const qsizetype p = pieceOf(row);
    Piece &piece = *m_pieces[size_t(p)];
    const qsizetype local = row - m_firstRow[size_t(p)];
    Row &r = piece.rows[size_t(local)];
    // Without an index keyHashes may be unfilled; the 0 is not used then, as both calls return at
    // once.
    const quint32 hash = m_indexed ? piece.keyHashes[size_t(local)] : 0;
    unindexRow(r, hash, &piece);
    r.leavingUntil = until;
    indexRow(r, hash, &piece);
}

void LiveListRows::clear()
{
    m_pieces.clear();
    m_firstRow.clear();
    m_size = 0;
    m_pieceOfKey.clear();
    m_pieceOfLeaving.clear();
    // Empty tables are a complete index of no rows, so later inserts can keep them up as they go.
    m_indexed = true;
}

// Later edits skip the tables until rowOfKey() or rowOfLeaving() needs them and builds them in one
// pass.
void LiveListRows::deferIndex()
{
    m_pieceOfKey.clear();
    m_pieceOfLeaving.clear();
    m_indexed = false;
}

qsizetype LiveListRows::rowOfKey(const QString &key)
{
    if (!m_indexed)
        buildIndex();
    const quint32 hash = keyHash(key);
    qsizetype found = -1;
    // The index names the pieces that hold a key of this hash; the piece's own hashes, then the
    // keys, tell which row is the one.
    m_pieceOfKey.find(hash, [&](const void *holder) {
        const auto *piece = static_cast<const Piece *>(holder);
        const quint32 *hashes = piece->keyHashes.data();
        for (qsizetype i = 0; i < qsizetype(piece->rows.size()); ++i) {
            // Comparing numbers that lie side by side passes over most rows without touching their
            // snapshots.
            if (hashes[i] != hash)
                continue;
            const Row &row = piece->rows[size_t(i)];
            // A leaving row can have the same key as a child added again since, so it is passed
            // over here.
            if (row.leavingUntil < 0 && row.snapshot.key() == key) {
                found = rowIn(piece, i);
                return true;
            }
        }
        return false;
    });
    return found;
}

// Gives -1 when no row has exactly this deadline. The table names only the piece, so its rows are
// then looked through.
qsizetype LiveListRows::rowOfLeaving(qint64 until)
{
    if (!m_indexed)
        buildIndex();
    const Piece *piece = m_pieceOfLeaving.value(until);
    if (!piece)
        return -1;
    for (qsizetype i = 0; i < qsizetype(piece->rows.size()); ++i) {
        if (piece->rows[size_t(i)].leavingUntil == until)
            return rowIn(piece, i);
    }
    return -1;
}

// Adds each matching row once, in ascending order. The needle must not be empty. Overlapping
// occurrences have to be reported: with rows "xa" and "aa", the needle "aa" occurs at 1, across
// the border, and at 2, and only the second counts.
void LiveListRows::findInPiece(const Piece &piece, qsizetype first, QByteArrayView needle,
                               std::vector<int> &out) const
{
    const qsizetype length = needle.size();
    const quint32 *ends = piece.ends.data();
    qsizetype local = 0;
    qsizetype lastFound = -1;
    // Every occurrence, in order: rows are only ever passed, so stepping over them costs one
    // pass over the piece in all. A match must end within the row it starts in.
    TextSearch::forEach(QByteArrayView(piece.folded), needle, [&](qsizetype at) {
        // Moves on to the row whose text covers the offset. An empty text ends where the one
        // before it does, so it is stepped over as well.
        while (ends[local] <= quint32(at))
            ++local;
        // With rows "ab" and "cd", "bc" is found at 1 but would end at 3, past row 0's end of 2,
        // and is dropped.
        if (local != lastFound && at + length <= qsizetype(ends[local])) {
            out.push_back(int(first + local));
            lastFound = local;
        }
    });
}

void LiveListRows::findInPieces(qsizetype begin, qsizetype end, QByteArrayView needle,
                                std::vector<int> &out) const
{
    for (qsizetype p = begin; p < end; ++p)
        findInPiece(*m_pieces[size_t(p)], m_firstRow[size_t(p)], needle, out);
}

std::vector<int> LiveListRows::findEverywhere(QByteArrayView needle) const
{
    std::vector<int> out;
    const qsizetype pieces = qsizetype(m_pieces.size());
    // A long list is searched on two threads, a half each: the pieces are only read meanwhile.
    if (m_size < kTwoThreadsFrom || pieces < 2) {
        findInPieces(0, pieces, needle, out);
        return out;
    }
    // Five pieces split into 0 to 1 on this thread and 2 to 4 on the worker. Each thread writes to
    // a vector of its own, so no lock is needed.
    const qsizetype half = pieces / 2;
    std::vector<int> second;
    std::thread worker([&] { findInPieces(half, pieces, needle, second); });
    findInPieces(0, half, needle, out);
    // second may be read only after the join. Its rows all come after those in out, so appending
    // keeps the order.
    worker.join();
    out.insert(out.end(), second.begin(), second.end());
    return out;
}

std::vector<int> LiveListRows::find(QByteArrayView needle, const std::vector<int> *among) const
{
    if (!among)
        return findEverywhere(needle);
    // Both lists must be ascending for set_intersection(), which is why among has to be given in
    // order. An empty store ends here too, so the code below can count on at least one piece.
    if (qsizetype(among->size()) * kAmongPerRowShare >= m_size) {
        // Among many rows, one pass over every text costs less than looking each one up: the
        // rows found everywhere, kept where they are among the given ones.
        const std::vector<int> everywhere = findEverywhere(needle);
        std::vector<int> out;
        out.reserve(std::min(everywhere.size(), among->size()));
        std::set_intersection(everywhere.begin(), everywhere.end(), among->begin(), among->end(),
                              std::back_inserter(out));
        return out;
    }
    std::vector<int> out;
    out.reserve(among->size());
    qsizetype p = 0;
    for (const int row : *among) {
        // p only moves forward, which works because among ascends; this replaces a binary search
        // for each row.
        while (p + 1 < qsizetype(m_pieces.size()) && m_firstRow[size_t(p + 1)] <= row)
            ++p;
        const Piece &piece = *m_pieces[size_t(p)];
        const qsizetype local = row - m_firstRow[size_t(p)];
        const qsizetype begin = piece.begin(local);
        const QByteArrayView text =
            QByteArrayView(piece.folded).sliced(begin, piece.ends[size_t(local)] - begin);
        // Each text is searched by itself, so a match cannot run over into the next row.
        if (TextSearch::find(text, needle) >= 0)
            out.push_back(row);
    }
    return out;
}
