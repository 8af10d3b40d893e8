#pragma once

#include <QColor>
#include <QMargins>

class QPushButton;

// The application's few colours and the looks shared by several screens. Everything else is
// Qt's default light style.
namespace Theme {

QColor primary();     // the blue of title bars, tiles, buttons and the splash
QColor primaryDark(); // pressed and focused blue
QColor error();       // validation messages
QColor noticeBackground();
QColor page(); // the ground of every screen

// Around the content of a page under its title bar.
QMargins pageMargins();
// The widest a form's column grows.
constexpr int FormWidth = 420;
// Between the rows of a form.
constexpr int FormSpacing = 15;
// Submit buttons of forms.
constexpr int SubmitFontPixels = 17;
constexpr int SubmitWidth = 160;
constexpr int SubmitHeight = 44;

// A rounded blue push button with white text of the given pixel size. When width and height
// are given, the height is fixed and the width is the least the button takes: it widens to
// hold a longer text.
void stylePrimaryButton(QPushButton *button, int fontPixelSize, int width = -1, int height = -1);
// The blue button that sends a form.
void styleSubmitButton(QPushButton *button);

} // namespace Theme
