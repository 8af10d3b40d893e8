#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <array>

class QPainter;
class QRectF;

// The program's icons: one-colour SVG pictures (app/asset/icons), drawn in the colour asked
// for at whatever size and screen scale they are shown, so they stay sharp on any display.
// name is the file's name without ".svg": "back", "search", "delete", "edit".
namespace Icons {

QIcon icon(const QString &name, const QColor &colour);
void paint(QPainter *painter, const QRectF &rect, const QString &name, const QColor &colour);

// The sides, in pixels, of the rasterised copies that stand in for the SVG files where Qt has
// no SVG support.
inline constexpr std::array<int, 4> RasterSides{24, 48, 72, 96};

} // namespace Icons
