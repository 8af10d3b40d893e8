/*
 * Supplies the screens' colours, writes them as style sheet text and gives push buttons their blue
 * look. Nearly all the colour functions return a fixed value; errorText() is worked out from
 * error() and follows it. Style sheets take the colours as text when they are built, so a widget
 * already styled keeps what it was given.
 */
#include "theme.h"

#include <QPushButton>

namespace Theme {

QColor primary()
{
    return QColor(0x21, 0x96, 0xF3);
}

QColor primaryDark()
{
    return QColor(0x15, 0x65, 0xC0);
}

QColor primaryHover()
{
    return QColor(0x1E, 0x88, 0xE5);
}

QColor primaryLight()
{
    return QColor(0x90, 0xCA, 0xF9);
}

QColor primaryPale()
{
    return QColor(0xE3, 0xF2, 0xFD);
}

QColor primaryPaleHover()
{
    return QColor(0xBB, 0xDE, 0xFB);
}

QColor primaryEdge()
{
    return QColor(0x64, 0xB5, 0xF6);
}

QColor onPrimary()
{
    return QColor(Qt::white);
}

QColor onPrimaryDisabled()
{
    return QColor(0xF5, 0xF9, 0xFF);
}

QColor error()
{
    return QColor(0xD3, 0x2F, 0x2F);
}

// darker(130) divides the brightness by 1.3, here from 211 to about 162, with the hue kept.
QColor errorText()
{
    return error().darker(130);
}

QColor errorBackground()
{
    return QColor(0xFF, 0xF3, 0xF3);
}

QColor errorBorder()
{
    return QColor(0xF2, 0xC4, 0xC4);
}

QColor noticeBackground()
{
    return QColor(0x32, 0x32, 0x32);
}

QColor noticeText()
{
    return QColor(Qt::white);
}

QColor page()
{
    return QColor(Qt::white);
}

QColor text()
{
    return QColor(Qt::black);
}

QColor labelText()
{
    return QColor(0x42, 0x42, 0x42);
}

QColor outline()
{
    return QColor(0x9E, 0x9E, 0x9E);
}

QColor searchIcon()
{
    return QColor(0x75, 0x75, 0x75);
}

QColor shadow()
{
    return QColor(0, 0, 0, 40);
}

// Black at alpha 31 of 255, about 12 percent, so what lies beneath shows through; pressOverlay()
// doubles that to about 24.
QColor hoverOverlay()
{
    return QColor(0, 0, 0, 0x1f);
}

QColor pressOverlay()
{
    return QColor(0, 0, 0, 0x3d);
}

// The bar's states are white at rising alpha, 38, 64 and 90 of 255, so each is lighter than the
// one before on the same ground.
QColor barHover()
{
    return QColor(255, 255, 255, 38);
}

QColor barFocus()
{
    return QColor(255, 255, 255, 64);
}

QColor barPressed()
{
    return QColor(255, 255, 255, 90);
}

QColor barDisabledText()
{
    return QColor(255, 255, 255, 160);
}

QColor statusText()
{
    return QColor(0x61, 0x61, 0x61);
}

// The same grey as outline() but a value of its own, so changing one leaves the other alone.
QColor stateLoading()
{
    return QColor(0x9E, 0x9E, 0x9E);
}

QColor stateLive()
{
    return QColor(0x2E, 0x7D, 0x32);
}

QColor stateReconnecting()
{
    return QColor(0xEF, 0x6C, 0x00);
}

QColor stateRefused()
{
    return QColor(0xC6, 0x28, 0x28);
}

// The order is left, top, right, bottom.
QMargins pageMargins()
{
    return QMargins(24, 50, 24, 32);
}

// Alpha is written from 0 to 255, so shadow() becomes rgba(0, 0, 0, 40). QColor::name() would drop
// it.
QString css(const QColor &colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// The size is set only when both width and height are positive. In the style sheet the pressed and
// disabled rules follow the hover rule, so they win while the pointer is over the button.
void stylePrimaryButton(QPushButton *button, int fontPixelSize, int width, int height)
{
    if (width > 0 && height > 0) {
        // The width is a floor, not a cap: a longer translation widens the button instead of
        // being cut off.
        button->setFixedHeight(height);
        button->setMinimumWidth(width);
        // Fixed makes a layout use the size hint, which grows with the text, and not stretch the
        // button.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Half the height is the roundest a corner can be, capped at 12: a height of 44 gives 12, a
    // height of 16 gives 8.
    const int radius = height > 0 ? qMin(height / 2, 12) : 8;
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %5; border: none;"
                       " border-radius: %2px; font-size: %3px; padding: 6px 20px; }"
                       "QPushButton:hover { background: %6; }"
                       "QPushButton:focus { border: 3px solid %4; }"
                       "QPushButton:pressed { background: %4; }"
                       "QPushButton:disabled { background: %7; color: %8; }")
            .arg(primary().name())
            .arg(radius)
            .arg(fontPixelSize)
            .arg(primaryDark().name(), onPrimary().name(), primaryHover().name(),
                 primaryLight().name(), onPrimaryDisabled().name()));
}

void styleSubmitButton(QPushButton *button)
{
    stylePrimaryButton(button, SubmitFontPixels, SubmitWidth, SubmitHeight);
}

} // namespace Theme
