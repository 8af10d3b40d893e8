/*
 * Places square tiles by computed geometry instead of a QLayout. Adding a tile and resizing the
 * widget both end in arrange(), which works everything out again from the current size and tile
 * count. The size hints use the same formula turned round, from cell size to widget size.
 */
#include "tilegrid.h"

#include "tile.h"

#include <algorithm>

namespace {

constexpr int Margin = 16;
constexpr int MinCell = 120;

} // namespace

TileGrid::TileGrid(QWidget *parent)
    : QWidget(parent)
{
}

Tile *TileGrid::addTile(const QString &label, const QString &objectName)
{
    auto *tile = new Tile(label, this);
    tile->setObjectName(objectName);
    // Chains each new tile after the one before it, so Tab visits tiles in the order they were
    // added.
    if (!m_tiles.isEmpty())
        setTabOrder(m_tiles.constLast(), tile);
    m_tiles.append(tile);
    arrange();
    return tile;
}

int TileGrid::rows() const
{
    // Rounds up: 7 tiles give (7 + 2) / 3 = 3 rows. No tiles give 0, which callers raise to 1.
    return int((m_tiles.size() + Columns - 1) / Columns);
}

QSize TileGrid::sizeHint() const
{
    const int r = qMax(1, rows());
    return QSize(Columns * MaxCell + (Columns - 1) * Spacing + 2 * Margin,
                 r * MaxCell + (r - 1) * Spacing + 2 * Margin);
}

QSize TileGrid::minimumSizeHint() const
{
    const int r = qMax(1, rows());
    return QSize(Columns * MinCell + (Columns - 1) * Spacing + 2 * Margin,
                 r * MinCell + (r - 1) * Spacing + 2 * Margin);
}

void TileGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void TileGrid::arrange()
{
    const int r = qMax(1, rows());
    const int byWidth = (width() - 2 * Margin - (Columns - 1) * Spacing) / Columns;
    const int byHeight = (height() - 2 * Margin - (r - 1) * Spacing) / r;
    // At 480 pixels wide, byWidth is (480 - 32 - 20) / 3 = 142.
    const int cell = qMax(1, std::min({byWidth, byHeight, MaxCell}));
    const int gridWidth = Columns * cell + (Columns - 1) * Spacing;
    const int gridHeight = r * cell + (r - 1) * Spacing;
    const int left = (width() - gridWidth) / 2;
    const int top = (height() - gridHeight) / 2;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / Columns;
        const int column = i % Columns;
        m_tiles.at(i)->setGeometry(left + column * (cell + Spacing), top + row * (cell + Spacing),
                                   cell, cell);
    }
}
