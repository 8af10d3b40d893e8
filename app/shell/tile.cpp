/*
 * Draws a push button as a rounded box with a centred label that shrinks until its widest word
 * fits. Clicks and the pressed state come from QAbstractButton, while hovering is tracked here by
 * the enter and leave events, which ask for a repaint. paintEvent() reads those states and works
 * out the label's font afresh, so the text follows a change of the tile's width.
 */
#include "tile.h"

#include "returnpress.h"
#include "theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr qreal Radius = 10;

} // namespace

Tile::Tile(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
{
    // The label is painted by hand and not set as the button's text, so assistive tools get it
    // from here.
    setAccessibleName(label);
    setFocusPolicy(Qt::StrongFocus);
    ReturnPress::install(this);
    setCursor(Qt::PointingHandCursor);
    QFont labelFont = font();
    // Sizing in pixels matters to labelFont(), which reads pixelSize(); a font set in points
    // reports -1 there.
    labelFont.setPixelSize(Theme::TileFontPixels);
    labelFont.setWeight(QFont::Medium);
    setFont(labelFont);
}

int Tile::labelWidth() const
{
    return width() - 2 - 2 * TextPadding; // the box is a pixel in from each side
}

// Lines break only between words, so the widest word decides the size. At 20 pixels, a word 150
// wide with 120 available gives 20 * 120 / 150 = 16 as the first try.
QFont Tile::labelFont() const
{
    QFont labelFont = font();
    const QStringList words = m_label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto widest = [&words](const QFont &font) {
        const QFontMetrics metrics(font);
        int most = 0;
        for (const QString &word : words)
            most = std::max(most, metrics.horizontalAdvance(word));
        return most;
    };
    const int available = labelWidth();
    // Glyphs do not scale exactly with the size, so the size found in proportion is checked
    // and stepped down while the widest word is still too wide.
    int pixels = labelFont.pixelSize();
    int needed = widest(labelFont);
    // A label without words measures 0, and the second test keeps that from being divided by.
    if (needed > available && needed > 0)
        pixels = std::max(MinimumLabelPixels, pixels * available / needed);
    // Ends at the latest at MinimumLabelPixels, which is returned even if the word is still too
    // wide.
    while (true) {
        labelFont.setPixelSize(pixels);
        if (pixels <= MinimumLabelPixels || widest(labelFont) <= available)
            return labelFont;
        --pixels;
    }
}

QSize Tile::sizeHint() const
{
    return QSize(200, 200);
}

QSize Tile::minimumSizeHint() const
{
    return QSize(100, 100);
}

void Tile::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void Tile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void Tile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Three pixels stay free at the bottom, so that the shadow, drawn two lower, still fits inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);

    // A soft shadow under the box, as raised buttons have.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::shadow());
    painter.drawRoundedRect(box.translated(0, 2), Radius, Radius);

    QColor fill = Theme::primary();
    // Pressed is tested first, because a tile being pressed is normally under the pointer too.
    if (isDown())
        fill = Theme::primaryDark();
    else if (m_hovered)
        fill = fill.darker(108);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, Radius, Radius);

    if (hasFocus()) {
        painter.setPen(QPen(Theme::onPrimary(), 2));
        painter.setBrush(Qt::NoBrush);
        // The ring lies inside the box, and its smaller radius of 6 keeps its corners in line with
        // the outer ones.
        painter.drawRoundedRect(box.adjusted(5, 5, -5, -5), Radius - 4, Radius - 4);
    }

    // The pen is set again because it is still NoPen, or the ring's, at this point.
    painter.setPen(Theme::onPrimary());
    painter.setFont(labelFont());
    painter.drawText(box.adjusted(TextPadding, TextPadding, -TextPadding, -TextPadding),
                     Qt::AlignCenter | Qt::TextWordWrap, m_label);
}
