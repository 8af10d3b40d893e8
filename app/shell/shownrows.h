#pragma once

#include <QtGlobal>

#include <vector>

// Which rows of a source list a filter shows, in the source's order, in a form that stays cheap
// to change wherever source rows come and go: the source rows are kept in blocks of about a
// thousand, each with the places of its shown rows, and the running totals of the blocks are
// kept beside them. A change touches one block and the totals after it; finding a row is a
// binary search over the blocks.
//
// Thread: any, one at a time; it is a container.
class ShownRows final {
public:
    // sourceRows rows of which those in shown (ascending) are shown.
    void reset(int sourceRows, const std::vector<int> &shown);

    int count() const { return m_count; }
    int sourceCount() const { return m_sourceCount; }
    // The source row of the shown row (0 <= row < count()).
    int sourceRow(int row) const;
    // The shown row of the source row, or -1 when it is not shown.
    int shownRow(int sourceRow) const;
    // How many rows before sourceRow are shown: the row it takes once it is shown.
    int shownBefore(int sourceRow) const;
    bool isShown(int sourceRow) const { return shownRow(sourceRow) >= 0; }
    // Every shown source row, ascending.
    std::vector<int> sourceRows() const;

    // count rows arrive in the source at sourceRow, not shown.
    void insertSource(int sourceRow, int count);
    // count source rows from sourceRow go; none of them may be shown.
    void removeSource(int sourceRow, int count);
    void show(int sourceRow);
    void hide(int sourceRow);

private:
    struct Block {
        int sourceCount = 0;
        std::vector<quint16> shown; // ascending, relative to the block's first source row
    };

    int blockOfSource(int sourceRow) const;
    void renumberFrom(int block);
    void splitBlock(int block);

    std::vector<Block> m_blocks;
    std::vector<int> m_sourceFirst; // the first source row of each block
    std::vector<int> m_shownFirst;  // the shown rows before each block
    int m_sourceCount = 0;
    int m_count = 0;
};
