#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QPainter;
class QRectF;

// The program's icons: one-colour SVG pictures (app/asset/icons), drawn in the colour asked
// for at whatever size and screen scale they are shown, so they stay sharp on any display.
// name is the file's name without ".svg": "back", "search", "delete", "edit".
namespace Icons {

QIcon icon(const QString &name, const QColor &colour);
void paint(QPainter *painter, const QRectF &rect, const QString &name, const QColor &colour);

} // namespace Icons
