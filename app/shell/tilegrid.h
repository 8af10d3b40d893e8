#pragma once

#include <QList>
#include <QWidget>

class Tile;

// Menu tiles in three columns of square cells, 10 pixels apart, centred in the widget. Cells
// grow with the window up to MaxCell and shrink down to what the window leaves.
class TileGrid final : public QWidget {
    Q_OBJECT

public:
    static constexpr int Columns = 3;
    static constexpr int Spacing = 10;
    static constexpr int MaxCell = 260;

    explicit TileGrid(QWidget *parent = nullptr);

    Tile *addTile(const QString &label, const QString &objectName);
    QList<Tile *> tiles() const { return m_tiles; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int rows() const;
    void arrange();

    QList<Tile *> m_tiles;
};
