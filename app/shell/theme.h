#pragma once

#include <QColor>

class QPushButton;

// The application's few colours and the looks shared by several screens. Everything else is
// Qt's default light style.
namespace Theme {

QColor primary();     // the blue of title bars, tiles, buttons and the splash
QColor primaryDark(); // pressed and focused blue
QColor error();       // validation messages
QColor noticeBackground();

// A rounded blue push button with white text of the given pixel size, fixed to size when
// width and height are given.
void stylePrimaryButton(QPushButton *button, int fontPixelSize, int width = -1, int height = -1);

} // namespace Theme
