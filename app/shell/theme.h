#pragma once

#include <QColor>
#include <QMargins>
#include <QString>

class QPushButton;

// Every colour and size the screens use, and the looks shared by several of them. Everything
// else is Qt's default light style.
namespace Theme {

// Colours.
QColor primary();           // the blue of title bars, tiles, buttons, badges and the splash
QColor primaryDark();       // pressed and focused blue
QColor primaryHover();      // a blue button under the pointer
QColor primaryLight();      // a disabled blue button; the border of a type button
QColor primaryPale();       // a type button open to choice
QColor primaryPaleHover();  // the same under the pointer
QColor primaryEdge();       // the lower edge of a type button
QColor onPrimary();         // text, icons and focus marks on blue
QColor onPrimaryDisabled(); // text on a disabled blue button
QColor error();             // validation messages and invalid fields
QColor errorText();         // the text of a problem shown in a box
QColor errorBackground();   // that box
QColor errorBorder();       // its border
QColor noticeBackground();
QColor noticeText();
QColor page();         // the ground of every screen, and of cards and fields
QColor text();         // the bold line of a card
QColor labelText();    // labels over fields and explanations
QColor outline();      // the border of fields and the search box; a card's grey line
QColor searchIcon();   // the magnifying glass in the search box
QColor shadow();       // under a tile
QColor hoverOverlay(); // over an icon button under the pointer
QColor pressOverlay(); // over an icon button being pressed
// Over a title bar's buttons: under the pointer, focused, pressed, and the text of a disabled
// one.
QColor barHover();
QColor barFocus();
QColor barPressed();
QColor barDisabledText();
// The line that says why a list is empty.
QColor statusText();
// The dot before a list's connection state.
QColor stateLoading();
QColor stateLive();
QColor stateReconnecting();
QColor stateRefused();

// Sizes, in pixels.
constexpr int TitleFontPixels = 20;
constexpr int TileFontPixels = 20;
constexpr int HeadingFontPixels = 20;
constexpr int BarActionFontPixels = 15;
constexpr int NoticeFontPixels = 15;
constexpr int StatusFontPixels = 15;
constexpr int FieldFontPixels = 15;
constexpr int LabelFontPixels = 14;
constexpr int MessageFontPixels = 13;
constexpr int BodyFontPixels = 14;
constexpr int TypeButtonFontPixels = 18;
constexpr int TypeButtonHeight = 40;
constexpr int FieldHeight = 40;
constexpr int IconPixels = 24;
// A text button in a title bar.
constexpr int BarActionHeight = 40;
// The logo on the login screen.
constexpr int LogoWidth = 200;
constexpr int LogoHeight = 150;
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
// The login screen's two buttons.
constexpr int LoginFontPixels = 25;
constexpr int LoginButtonWidth = 250;
constexpr int LoginButtonHeight = 50;

// The colour as a style sheet value, transparency included.
QString css(const QColor &colour);

// A rounded blue push button with white text of the given pixel size. When width and height
// are given, the height is fixed and the width is the least the button takes: it widens to
// hold a longer text.
void stylePrimaryButton(QPushButton *button, int fontPixelSize, int width = -1, int height = -1);
// The blue button that sends a form.
void styleSubmitButton(QPushButton *button);

} // namespace Theme
