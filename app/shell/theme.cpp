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

QColor error()
{
    return QColor(0xD3, 0x2F, 0x2F);
}

QColor noticeBackground()
{
    return QColor(0x32, 0x32, 0x32);
}

QColor page()
{
    return QColor(Qt::white);
}

QMargins pageMargins()
{
    return QMargins(24, 50, 24, 32);
}

void stylePrimaryButton(QPushButton *button, int fontPixelSize, int width, int height)
{
    if (width > 0 && height > 0) {
        // The width is a floor, not a cap: a longer translation widens the button instead of
        // being cut off.
        button->setFixedHeight(height);
        button->setMinimumWidth(width);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    const int radius = height > 0 ? qMin(height / 2, 12) : 8;
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                       " border-radius: %2px; font-size: %3px; padding: 6px 20px; }"
                       "QPushButton:hover { background: #1E88E5; }"
                       "QPushButton:focus { border: 3px solid %4; }"
                       "QPushButton:pressed { background: %4; }"
                       "QPushButton:disabled { background: #90CAF9; color: #F5F9FF; }")
            .arg(primary().name())
            .arg(radius)
            .arg(fontPixelSize)
            .arg(primaryDark().name()));
}

void styleSubmitButton(QPushButton *button)
{
    stylePrimaryButton(button, SubmitFontPixels, SubmitWidth, SubmitHeight);
}

} // namespace Theme
