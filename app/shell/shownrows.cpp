/*
 * Keeps the shown rows of a source list as sorted places inside blocks, and turns shown rows into
 * source rows and back. reset() cuts the source into blocks. Lookups then pick a block by binary
 * search in m_sourceFirst or m_shownFirst and search inside it. Changes edit a block and correct
 * the totals after it, so the three vectors must stay equally long and in step. New source rows
 * arrive hidden and are shown afterwards; rows about to go must be hidden before removeSource().
 */
#include "shownrows.h"

#include <algorithm>

namespace {

// Source rows in a block made at once; a block that grows to four times as many is split. Either
// way its places fit a quint16.
constexpr int kBlockRows = 1024;

} // namespace

// The shown rows must be ascending and below sourceRows, since one forward pass deals them out to
// the blocks. 2500 source rows make three blocks of 1024, 1024 and 452.
void ShownRows::reset(int sourceRows, const std::vector<int> &shown)
{
    m_blocks.clear();
    m_sourceCount = sourceRows;
    m_count = int(shown.size());
    // There is one block even for an empty source, so that blockOfSource() has an index to return
    // and the first insertion has a block to grow.
    const int blocks = std::max(1, (sourceRows + kBlockRows - 1) / kBlockRows);
    m_blocks.resize(size_t(blocks));
    auto next = shown.begin();
    for (int b = 0; b < blocks; ++b) {
        Block &block = m_blocks[size_t(b)];
        const int first = b * kBlockRows;
        block.sourceCount = std::min(kBlockRows, sourceRows - first);
        // The search starts where the block before ended. end is the first shown row past this
        // block, so a block without shown rows gets an empty range.
        const auto end = std::lower_bound(next, shown.end(), first + block.sourceCount);
        block.shown.reserve(size_t(end - next));
        for (; next != end; ++next)
            block.shown.push_back(quint16(*next - first));
    }
    m_sourceFirst.assign(size_t(blocks), 0);
    m_shownFirst.assign(size_t(blocks), 0);
    renumberFrom(0);
}

// Works out the totals from the given block on, each from the block before it, so the totals
// before that block must already be right. An index past the last block does nothing, as after the
// last one was erased.
void ShownRows::renumberFrom(int block)
{
    for (int b = std::max(block, 0); b < int(m_blocks.size()); ++b) {
        if (b == 0) {
            m_sourceFirst[0] = 0;
            m_shownFirst[0] = 0;
        } else {
            const Block &before = m_blocks[size_t(b - 1)];
            m_sourceFirst[size_t(b)] = m_sourceFirst[size_t(b - 1)] + before.sourceCount;
            m_shownFirst[size_t(b)] = m_shownFirst[size_t(b - 1)] + int(before.shown.size());
        }
    }
}

int ShownRows::blockOfSource(int sourceRow) const
{
    // The last block that starts at or before the row (so a row at the very end goes into the
    // last block).
    const auto it = std::upper_bound(m_sourceFirst.begin(), m_sourceFirst.end(), sourceRow);
    // upper_bound gives the first block starting after the row, and the one before it is wanted.
    // With starts 0, 1024 and 2048, row 1024 gives index 2 and so block 1.
    return std::max(0, int(it - m_sourceFirst.begin()) - 1);
}

int ShownRows::sourceRow(int row) const
{
    // The last block whose shown rows start at or before the row holds it.
    const auto it = std::upper_bound(m_shownFirst.begin(), m_shownFirst.end(), row);
    // Blocks without shown rows have the same total as the block after them, and taking the last
    // of the equals skips them. With totals 0, 3, 3, shown row 3 is found in block 2, not in the
    // empty block 1.
    const int b = int(it - m_shownFirst.begin()) - 1;
    return m_sourceFirst[size_t(b)] +
           m_blocks[size_t(b)].shown[size_t(row - m_shownFirst[size_t(b)])];
}

int ShownRows::shownBefore(int sourceRow) const
{
    // Before the first reset() or insertion there are no blocks to look in.
    if (m_blocks.empty())
        return 0;
    const int b = blockOfSource(sourceRow);
    const Block &block = m_blocks[size_t(b)];
    // For sourceRow equal to the source count this is one past the last place, and the result is
    // then count().
    const int local = sourceRow - m_sourceFirst[size_t(b)];
    const auto it = std::lower_bound(block.shown.begin(), block.shown.end(), local,
                                     [](quint16 shown, int row) { return int(shown) < row; });
    return m_shownFirst[size_t(b)] + int(it - block.shown.begin());
}

int ShownRows::shownRow(int sourceRow) const
{
    // This also answers for an object without blocks, whose source count is 0.
    if (sourceRow < 0 || sourceRow >= m_sourceCount)
        return -1;
    const int b = blockOfSource(sourceRow);
    const Block &block = m_blocks[size_t(b)];
    const int local = sourceRow - m_sourceFirst[size_t(b)];
    const auto it = std::lower_bound(block.shown.begin(), block.shown.end(), local,
                                     [](quint16 shown, int row) { return int(shown) < row; });
    if (it == block.shown.end() || int(*it) != local)
        return -1;
    return m_shownFirst[size_t(b)] + int(it - block.shown.begin());
}

std::vector<int> ShownRows::sourceRows() const
{
    std::vector<int> rows;
    rows.reserve(size_t(m_count));
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        for (const quint16 local : m_blocks[b].shown)
            rows.push_back(m_sourceFirst[b] + local);
    }
    return rows;
}

// Only the block taking the rows and the source starts after it change. m_shownFirst and m_count
// stay as they are, because the new rows are hidden. sourceRow may equal the source count, which
// appends to the last block.
void ShownRows::insertSource(int sourceRow, int count)
{
    if (m_blocks.empty())
        reset(0, {});
    const int b = blockOfSource(sourceRow);
    Block &block = m_blocks[size_t(b)];
    const int local = sourceRow - m_sourceFirst[size_t(b)];
    // Places at or after the insertion move up by count: with places 3 and 7, inserting 2 rows at
    // 5 leaves 3 and 9.
    for (quint16 &shown : block.shown) {
        if (shown >= local)
            shown = quint16(shown + count);
    }
    block.sourceCount += count;
    m_sourceCount += count;
    for (size_t i = size_t(b) + 1; i < m_blocks.size(); ++i)
        m_sourceFirst[i] += count;
    // This comes last because splitting inserts into m_blocks, after which the reference block may
    // no longer be used.
    if (block.sourceCount >= 4 * kBlockRows)
        splitBlock(b);
}

// Halves a block: 4096 rows become 2048 and 2048, and an odd row goes to the second half. Shown
// places from keep on move over and are counted from the new block's start, so place 3000 becomes
// 952.
void ShownRows::splitBlock(int b)
{
    Block second;
    Block &block = m_blocks[size_t(b)];
    const int keep = block.sourceCount / 2;
    second.sourceCount = block.sourceCount - keep;
    block.sourceCount = keep;
    const auto cut = std::lower_bound(block.shown.begin(), block.shown.end(), quint16(keep));
    for (auto it = cut; it != block.shown.end(); ++it)
        second.shown.push_back(quint16(*it - keep));
    // The first half must be finished before the insertion below, which can move the blocks and
    // leave the reference dangling.
    block.shown.erase(cut, block.shown.end());
    m_blocks.insert(m_blocks.begin() + b + 1, std::move(second));
    // The zeros only make room; renumberFrom() fills them in from block b, whose own totals have
    // not changed.
    m_sourceFirst.insert(m_sourceFirst.begin() + b + 1, 0);
    m_shownFirst.insert(m_shownFirst.begin() + b + 1, 0);
    renumberFrom(b + 1);
}

// Takes the rows away block by block. The range must lie within the source, since the loop ends
// only when count is used up.
void ShownRows::removeSource(int sourceRow, int count)
{
    while (count > 0) {
        // sourceRow stays the same between passes, because the rows behind the removed ones move
        // up to it. Removing 100 rows at 1000 from two blocks of 1024 takes 24 from the first,
        // which then ends at 1000, and 76 from the start of the second.
        const int b = blockOfSource(sourceRow);
        Block &block = m_blocks[size_t(b)];
        const int local = sourceRow - m_sourceFirst[size_t(b)];
        const int here = std::min(count, block.sourceCount - local);
        // Places inside the removed range are not looked for, which is why hide() must have run
        // for them; only those behind it move down.
        for (quint16 &shown : block.shown) {
            if (shown >= local + here)
                shown = quint16(shown - here);
        }
        block.sourceCount -= here;
        m_sourceCount -= here;
        count -= here;
        // An emptied block goes, so that no two blocks start at the same source row, but the last
        // remaining one is kept for later insertions.
        if (block.sourceCount == 0 && m_blocks.size() > 1) {
            m_blocks.erase(m_blocks.begin() + b);
            m_sourceFirst.erase(m_sourceFirst.begin() + b);
            m_shownFirst.erase(m_shownFirst.begin() + b);
            renumberFrom(b);
        } else {
            for (size_t i = size_t(b) + 1; i < m_blocks.size(); ++i)
                m_sourceFirst[i] -= here;
        }
    }
}

// The row must exist in the source, as it is not checked here. Showing a row twice changes
// nothing, which keeps m_count and the totals right.
void ShownRows::show(int sourceRow)
{
    const int b = blockOfSource(sourceRow);
    Block &block = m_blocks[size_t(b)];
    const auto local = quint16(sourceRow - m_sourceFirst[size_t(b)]);
    const auto it = std::lower_bound(block.shown.begin(), block.shown.end(), local);
    if (it != block.shown.end() && *it == local)
        return;
    // Inserting at the found position keeps the places ascending, as the binary searches need.
    block.shown.insert(it, local);
    ++m_count;
    for (size_t i = size_t(b) + 1; i < m_blocks.size(); ++i)
        ++m_shownFirst[i];
}

// The reverse of show(), and likewise without effect on a row that is already hidden.
void ShownRows::hide(int sourceRow)
{
    const int b = blockOfSource(sourceRow);
    Block &block = m_blocks[size_t(b)];
    const auto local = quint16(sourceRow - m_sourceFirst[size_t(b)]);
    const auto it = std::lower_bound(block.shown.begin(), block.shown.end(), local);
    if (it == block.shown.end() || *it != local)
        return;
    block.shown.erase(it);
    --m_count;
    for (size_t i = size_t(b) + 1; i < m_blocks.size(); ++i)
        --m_shownFirst[i];
}
