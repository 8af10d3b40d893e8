#pragma once

#include "childsnapshot.h"
#include "piecekeyindex.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <memory>
#include <vector>

// The rows of a LiveList in order, kept in pieces of a few hundred so that inserting or removing
// a row anywhere in a million moves a few hundred of them. Each piece keeps the folded search
// texts of its rows one after another in one buffer, which is what a search scans; a match must
// lie within one row's text, so neither the end of one row's text and the start of the next nor
// the end of one piece and the start of the next make one.
//
// The pieces also find a child's row by its key, and a leaving row's by its deadline: an index
// names the piece that holds it, the piece is searched, and its first row is known. Rows moving
// from one piece to another are named again in the index, so the index is never rebuilt after it
// is first made.
//
// Thread: any, one at a time; it is a container.
class LiveListRows final {
public:
    struct Row {
        ChildSnapshot snapshot;
        qint64 leavingUntil = -1; // -1 while the row is a child; distinct among leaving rows
    };

    LiveListRows();
    ~LiveListRows();
    LiveListRows(const LiveListRows &) = delete;
    LiveListRows &operator=(const LiveListRows &) = delete;

    qsizetype size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const Row &at(qsizetype row) const;
    QByteArrayView foldedAt(qsizetype row) const;

    void insert(qsizetype row, Row value, QByteArrayView folded);
    // At the end, for many rows at once; the index is made when it is first used.
    void append(Row value, QByteArrayView folded);
    void erase(qsizetype row);
    void replace(qsizetype row, Row value, QByteArrayView folded);
    // The child at row leaves at until (distinct from every other leaving row's).
    void setLeaving(qsizetype row, qint64 until);
    void clear();
    // Forgets the index until it is next used; for many rows appended at once.
    void deferIndex();

    // The row of the child with key, or -1; leaving rows are not children.
    qsizetype rowOfKey(const QString &key);
    // The row of the leaving row with this deadline, or -1.
    qsizetype rowOfLeaving(qint64 until);

    // Every row in order.
    template <typename F> void forEach(F &&f) const
    {
        for (const auto &piece : m_pieces) {
            for (const Row &row : piece->rows)
                f(row);
        }
    }
    // Makes every row's folded text again, with fold(row).
    template <typename F> void refold(F &&fold)
    {
        for (const auto &piece : m_pieces) {
            piece->folded.clear();
            for (qsizetype i = 0; i < qsizetype(piece->rows.size()); ++i) {
                piece->folded.append(fold(piece->rows[size_t(i)]));
                piece->ends[size_t(i)] = quint32(piece->folded.size());
            }
        }
    }

    // The rows whose folded text contains needle (not empty), in order; among the given rows
    // only (in order) when among is not null.
    std::vector<int> find(QByteArrayView needle, const std::vector<int> *among = nullptr) const;

private:
    struct Piece {
        std::vector<Row> rows;
        QByteArray folded;
        std::vector<quint32> ends; // where each row's folded text ends in folded
        // A hash of each row's key, while the index is made: a key is looked for here first,
        // rather than by comparing it with every row's, each a string elsewhere in memory.
        std::vector<quint32> keyHashes;
        qsizetype index = 0; // in m_pieces
        qsizetype begin(qsizetype local) const { return local == 0 ? 0 : ends[size_t(local - 1)]; }
    };

    qsizetype pieceOf(qsizetype row) const;
    void insertInPiece(qsizetype p, qsizetype local, Row value, QByteArrayView folded);
    void splitPiece(qsizetype p);
    void removePiece(qsizetype p);
    void renumberFrom(qsizetype p);
    void indexRow(const Row &row, quint32 hash, Piece *piece);
    void unindexRow(const Row &row, quint32 hash, Piece *piece);
    void buildIndex();
    static quint32 keyHash(const QString &key);
    qsizetype rowIn(const Piece *piece, qsizetype local) const
    {
        return m_firstRow[size_t(piece->index)] + local;
    }
    void findInPiece(const Piece &piece, qsizetype first, QByteArrayView needle,
                     std::vector<int> &out) const;
    void findInPieces(qsizetype begin, qsizetype end, QByteArrayView needle,
                      std::vector<int> &out) const;
    std::vector<int> findEverywhere(QByteArrayView needle) const;

    // Lists this long are searched on two threads.
    static constexpr qsizetype kTwoThreadsFrom = 50000;
    // Among more than one row in this many, a search passes over every text: looking up a row
    // costs about as much as passing over a dozen or two.
    static constexpr qsizetype kAmongPerRowShare = 16;

    std::vector<std::unique_ptr<Piece>> m_pieces;
    std::vector<qsizetype> m_firstRow; // of each piece
    qsizetype m_size = 0;

    PieceKeyIndex m_pieceOfKey;
    QHash<qint64, Piece *> m_pieceOfLeaving;
    bool m_indexed = true;
};
