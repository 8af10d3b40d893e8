/*
 * Draws records as cards and turns mouse events on their buttons into requests. Painting, hit
 * testing and tooltips take their places from cardRect() and buttonRect(), so what is drawn and
 * what reacts stay in step. editorEvent() records a press with its key, record and place on
 * screen; releasePress() compares the release with that place and hands the click to requestFor(),
 * which emits the signal later from the event loop. The shadow is computed once and kept until the
 * card size or the pixel ratio changes.
 */
#include "recordcarddelegate.h"

#include "icons.h"
#include "livelist.h"
#include "theme.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace {

// The card's place in its row.
constexpr int kCardLeft = 10;
constexpr int kCardTop = 12;
constexpr int kCardRight = 12;

// The badge: a blue frame around the text, with room inside and around it.
constexpr int kBadgeBorder = 2;
constexpr int kBadgePadding = 8;
constexpr int kBadgeMargin = 10;
constexpr qreal kBadgeShareOfWidth = 0.4; // longer badges are elided
constexpr int kBadgeFontPixels = 16;
constexpr int kBoldFontPixels = 18;
constexpr int kColumnEndPadding = 10;

// Icon buttons at the end of the card.
constexpr int kButtonSize = 40;
constexpr int kIconSize = Theme::IconPixels;
constexpr int kActionsPadding = 4;

// The shadow: a blurred copy of the card, grown by the spread and moved by the offset.
constexpr int kShadowOffset = 2;
constexpr int kShadowSpread = 2;
constexpr qreal kShadowBlur = 3;
constexpr qreal kShadowSigma = kShadowBlur / 2; // a blur radius covers two standard deviations
// Three standard deviations of 1.5 make 4.5, rounded up to 5 pixels. The shadow then reaches 2 + 2
// + 5 = 9 pixels below a card, which fits in the 12 pixel gap above the next one; a larger reach
// would run under the next card.
const int kShadowMargin = int(std::ceil(3 * kShadowSigma));
const int kShadowReach = kShadowOffset + kShadowSpread + kShadowMargin;

// The share of a normal distribution, with the shadow's deviation, that lies below x: 0.5 at 0,
// nearly 1 a few pixels above.
qreal normalCdf(qreal x)
{
    return 0.5 * (1 + std::erf(x / (kShadowSigma * M_SQRT2)));
}

// How much of a blurred interval [0, length) covers the pixel at x (in the interval's units).
qreal coverage(qreal x, qreal length)
{
    // One blurred edge rises at 0 and the other falls at length, so the difference is near 1 deep
    // inside, about a half at either edge of a long side and near 0 well outside.
    return normalCdf(x) - normalCdf(x - length);
}

} // namespace

RecordCardDelegate::RecordCardDelegate(const CardLayout &layout, bool hasActions, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_layout(layout)
    , m_hasActions(hasActions)
{
}

RecordCardDelegate::~RecordCardDelegate() = default;

RecordCardDelegate::Fonts RecordCardDelegate::fontsFor(const QFont &base)
{
    Fonts fonts{base, base, base};
    fonts.badge.setBold(true);
    fonts.badge.setPixelSize(kBadgeFontPixels);
    fonts.bold.setBold(true);
    fonts.bold.setPixelSize(kBoldFontPixels);
    return fonts;
}

// The card alone, without the gap above it that sizeHint() adds. The text line is as tall as the
// framed badge with its margins or the two text lines, whichever needs more. paint() takes the
// button strip off again to get that line back, so both must use the same sum.
int RecordCardDelegate::cardHeight(const QFont &base) const
{
    const Fonts fonts = fontsFor(base);
    const int badgeBox = QFontMetrics(fonts.badge).height() + 2 * (kBadgeBorder + kBadgePadding);
    const int column = QFontMetrics(fonts.bold).height() + QFontMetrics(fonts.grey).height();
    const int line = qMax(badgeBox + 2 * kBadgeMargin, column);
    return line + (m_hasActions ? kButtonSize + kActionsPadding : 0);
}

// The gap lies only at the top: the card ends on the row's last pixel line, and the shadow below
// it falls into the next row.
QRect RecordCardDelegate::cardRect(const QRect &rowRect) const
{
    return rowRect.adjusted(kCardLeft, kCardTop, -kCardRight, 0);
}

QRect RecordCardDelegate::buttonRect(const QRect &rowRect, Button button) const
{
    if (!m_hasActions || button == Button::None)
        return {};
    const QRect card = cardRect(rowRect);
    QRect edit(0, 0, kButtonSize, kButtonSize);
    // The strip is 40 + 4 pixels high and the button stands 4 above the card's end, so its top
    // touches the end of the text line. Delete sits directly to the left of edit, with no gap and
    // no overlap.
    edit.moveBottomRight(card.bottomRight() - QPoint(kActionsPadding, kActionsPadding));
    return button == Button::Edit ? edit : edit.translated(-kButtonSize, 0);
}

RecordCardDelegate::Button RecordCardDelegate::buttonAt(const QRect &rowRect,
                                                        const QPoint &position) const
{
    // Without actions both rectangles are empty and contain no point, so the answer is
    // Button::None.
    for (const Button button : {Button::Delete, Button::Edit}) {
        if (buttonRect(rowRect, button).contains(position))
            return button;
    }
    return Button::None;
}

QSize RecordCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The width is only a minimum: a list view stretches its rows to its width.
    const int minimumCard = 2 * kBadgeMargin + 2 * (kBadgeBorder + kBadgePadding) + 2 * kButtonSize;
    return {kCardLeft + minimumCard + kCardRight, kCardTop + cardHeight(option.font)};
}

QWidget *RecordCardDelegate::createEditor(QWidget *, const QStyleOptionViewItem &,
                                          const QModelIndex &) const
{
    return nullptr;
}

void RecordCardDelegate::paintShadow(QPainter *painter, const QRect &card) const
{
    const QRectF shadow =
        QRectF(card)
            .adjusted(-kShadowSpread, -kShadowSpread, kShadowSpread, kShadowSpread)
            .translated(kShadowOffset, kShadowOffset);
    // The ratio is part of what the kept image depends on: on a screen with another scale the old
    // image would be drawn blurred or too coarse.
    const qreal ratio = painter->device()->devicePixelRatioF();
    if (m_shadowCardSize != card.size() || m_shadowPixelRatio != ratio) {
        // The blur of a rectangle is the product of the blurs of its two sides.
        const QSizeF size = shadow.size() + QSizeF(2 * kShadowMargin, 2 * kShadowMargin);
        // A card of 300 by 80 has a shadow of 304 by 84 and, with 5 pixels of blur on each side,
        // an image of 314 by 94; at a ratio of 2 that is 628 by 188 device pixels.
        QImage image(qCeil(size.width() * ratio), qCeil(size.height() * ratio),
                     QImage::Format_ARGB32_Premultiplied);
        const QColor blue = Theme::primary();
        // The horizontal factors are the same for every line, so they are computed once; the
        // costly error function then runs per column and per line instead of per pixel.
        QList<qreal> across(image.width());
        // The centre of each device pixel is taken back to logical units and shifted by the
        // margin, as the image starts that far before the shadow. At a ratio of 1 the first pixel
        // lies at 0.5 - 5 = -4.5, three deviations out, where the alpha rounds to 0 and the image
        // ends without a visible edge.
        for (int x = 0; x < image.width(); ++x)
            across[x] = coverage((x + 0.5) / ratio - kShadowMargin, shadow.width());
        for (int y = 0; y < image.height(); ++y) {
            const qreal down = coverage((y + 0.5) / ratio - kShadowMargin, shadow.height());
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int alpha = qRound(255 * down * across[x]);
                // The image format holds premultiplied colours, so the blue has to be scaled by
                // its alpha before it is stored.
                line[x] = qPremultiply(qRgba(blue.red(), blue.green(), blue.blue(), alpha));
            }
        }
        // With the ratio set, drawImage() takes the image at its logical size rather than its size
        // in device pixels.
        image.setDevicePixelRatio(ratio);
        m_shadow = image;
        m_shadowCardSize = card.size();
        m_shadowPixelRatio = ratio;
    }
    painter->drawImage(shadow.topLeft() - QPointF(kShadowMargin, kShadowMargin), m_shadow);
}

void RecordCardDelegate::paintButton(QPainter *painter, const QRect &rect, Button button,
                                     bool hovered, bool pressed, const QColor &colour) const
{
    // A press wins over a hover, so a button that is both shows only the press overlay.
    if (hovered || pressed) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(pressed ? Theme::pressOverlay() : Theme::hoverOverlay());
        painter->drawEllipse(rect);
    }
    QRectF icon(0, 0, kIconSize, kIconSize);
    icon.moveCenter(QRectF(rect).center());
    Icons::paint(painter, icon,
                 button == Button::Delete ? QStringLiteral("delete") : QStringLiteral("edit"),
                 colour);
}

void RecordCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const QRect row = option.rect;
    const QRect card = cardRect(row);
    const Fonts fonts = fontsFor(option.font);
    const auto record = index.data(LiveList::SnapshotRole).value<ChildSnapshot>();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Each row draws what falls inside it, including the end of the shadow of the row above; the
    // last row also draws its own shadow's end below it.
    QRect clip = row;
    // No row follows the last one to draw the end of its shadow, so its clip is extended by the
    // shadow's reach. The intersection keeps whatever clip the painter already had.
    if (index.row() + 1 == index.model()->rowCount(index.parent()))
        clip.setBottom(row.bottom() + kShadowReach);
    painter->setClipRect(clip, Qt::IntersectClip);
    // All rows have the same height, so the card above is this card moved up by one row, and its
    // shadow can use the same kept image. It has to come before this row's own card, which is
    // painted over it.
    if (index.row() > 0)
        paintShadow(painter, card.translated(0, -row.height()));
    paintShadow(painter, card);
    // Covers the middle of the shadow, which was drawn as a full rectangle, and leaves only its
    // rim in sight.
    painter->fillRect(card, Theme::page());
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is 2 pixels wide and centred on the outline, so an inset of 1 keeps the whole
        // frame inside the card.
        painter->drawRect(QRectF(card).adjusted(1, 1, -1, -1));
    }

    const int lineHeight =
        cardHeight(option.font) - (m_hasActions ? kButtonSize + kActionsPadding : 0);
    const QRect line(card.left(), card.top(), card.width(), lineHeight);

    const QFontMetrics badgeMetrics(fonts.badge);
    const int badgeInset = kBadgeBorder + kBadgePadding;
    // On a card 300 wide this leaves 300 - 20 - 20 = 260 pixels, of which the badge text may take
    // 104 before it is elided. The lower bound of 0 below covers a card too narrow to leave any
    // room.
    const int badgeRoom = card.width() - 2 * kBadgeMargin - 2 * badgeInset;
    const QString badge = badgeMetrics.elidedText(m_layout.badge(record), Qt::ElideRight,
                                                  qMax(0, int(badgeRoom * kBadgeShareOfWidth)));
    QRect badgeBox(0, 0, badgeMetrics.horizontalAdvance(badge) + 2 * badgeInset,
                   badgeMetrics.height() + 2 * badgeInset);
    badgeBox.moveTopLeft(
        {line.left() + kBadgeMargin, line.top() + (line.height() - badgeBox.height()) / 2});
    painter->setPen(QPen(Theme::primary(), kBadgeBorder));
    painter->setBrush(Qt::NoBrush);
    // Half the pen falls outside the outline it follows; pulled in by that half, the frame ends
    // exactly at badgeBox.
    const qreal halfBorder = kBadgeBorder / 2.0;
    painter->drawRect(QRectF(badgeBox).adjusted(halfBorder, halfBorder, -halfBorder, -halfBorder));
    painter->setFont(fonts.badge);
    painter->drawText(badgeBox.adjusted(badgeInset, badgeInset, -badgeInset, -badgeInset),
                      Qt::AlignLeft | Qt::AlignVCenter, badge);

    const QFontMetrics boldMetrics(fonts.bold);
    const QFontMetrics greyMetrics(fonts.grey);
    // QRect::right() is the last pixel inside the box, hence the 1 added to get the first one
    // after it.
    const int columnLeft = badgeBox.right() + 1 + kBadgeMargin;
    const int columnWidth = qMax(0, card.right() + 1 - kColumnEndPadding - columnLeft);
    const int columnTop =
        line.top() + (line.height() - boldMetrics.height() - greyMetrics.height()) / 2;
    const QRect boldRect(columnLeft, columnTop, columnWidth, boldMetrics.height());
    const QRect greyRect(columnLeft, boldRect.bottom() + 1, columnWidth, greyMetrics.height());
    painter->setFont(fonts.bold);
    painter->setPen(Theme::text());
    painter->drawText(
        boldRect, Qt::AlignLeft | Qt::AlignVCenter,
        boldMetrics.elidedText(m_layout.boldLine(record), Qt::ElideRight, columnWidth));
    painter->setFont(fonts.grey);
    painter->setPen(Theme::outline());
    painter->drawText(
        greyRect, Qt::AlignLeft | Qt::AlignVCenter,
        greyMetrics.elidedText(m_layout.greyLine(record), Qt::ElideRight, columnWidth));

    if (m_hasActions) {
        // m_hoverIndex changes only with mouse moves over rows and keeps the last row after the
        // pointer has left the view; the state flag from the view tells whether the pointer is
        // still there.
        const bool hoveredRow = (option.state & QStyle::State_MouseOver) && m_hoverIndex == index;
        const bool pressedRow = m_pressedIndex == index;
        const QColor iconColour = option.palette.color(QPalette::Text);
        for (const Button button : {Button::Delete, Button::Edit}) {
            paintButton(painter, buttonRect(row, button), button,
                        hoveredRow && m_hoverButton == button,
                        pressedRow && m_pressedButton == button, iconColour);
        }
    }
    painter->restore();
}

QString RecordCardDelegate::buttonName(Button button)
{
    switch (button) {
    case Button::Delete:
        return tr("Delete");
    case Button::Edit:
        return tr("Edit");
    case Button::None:
        break;
    }
    return {};
}

bool RecordCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                   const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The button's rectangle goes along with its name, so the tip disappears when the pointer
    // leaves that button. Elsewhere on the card the base class shows the tooltip the model gives
    // for the row.
    if (event->type() == QEvent::ToolTip && m_hasActions) {
        const Button under = buttonAt(option.rect, event->pos());
        if (under != Button::None) {
            QToolTip::showText(event->globalPos(), buttonName(under), view->viewport(),
                               buttonRect(option.rect, under));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Does nothing when the option names no item view, as there is then no viewport to repaint.
void RecordCardDelegate::updateView(const QStyleOptionViewItem &option, bool wholeView) const
{
    if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget)) {
        if (wholeView)
            view->viewport()->update();
        else
            view->viewport()->update(option.rect);
    }
}

void RecordCardDelegate::request(const QModelIndex &index, Button button)
{
    requestFor(index.data(LiveList::KeyRole).toString(),
               index.data(LiveList::SnapshotRole).value<ChildSnapshot>(), button);
}

void RecordCardDelegate::requestFor(const QString &key, const ChildSnapshot &record, Button button)
{
    // The lambda holds copies of the key and record, so it needs neither the index nor the row
    // when it runs. With this object as its context, the call is dropped if the delegate is
    // destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, key, record, button] {
            if (button == Button::Delete)
                Q_EMIT deleteRequested(key, record);
            else
                Q_EMIT editRequested(key, record);
        },
        Qt::QueuedConnection);
}

bool RecordCardDelegate::releasePress(const QMouseEvent &release)
{
    // The release of another mouse button leaves the press pending. Once a press has ended, a
    // second call for the same release returns false, so one click is not reported twice.
    if (release.button() != Qt::LeftButton || m_pressedButton == Button::None)
        return false;
    const Button pressed = m_pressedButton;
    const QString key = m_pressedKey;
    // The row's latest record while it is there; the one pressed once it has gone.
    const ChildSnapshot record =
        m_pressedIndex.isValid()
            ? m_pressedIndex.data(LiveList::SnapshotRole).value<ChildSnapshot>()
            : m_pressedRecord;
    // Everything the request needs is read before forgetPress() clears it.
    const bool onTheSpot = m_pressedSpot.contains(release.globalPosition().toPoint());
    forgetPress();
    if (onTheSpot)
        requestFor(key, record, pressed);
    // A release away from the button is still consumed, although it reports nothing.
    return true;
}

void RecordCardDelegate::forgetPress()
{
    m_pressedButton = Button::None;
    m_pressedIndex = QPersistentModelIndex();
    m_pressedKey.clear();
    m_pressedRecord = ChildSnapshot();
    m_pressedSpot = QRect();
}

bool RecordCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                     const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    // Only mouse events get past this test, which the cast below relies on.
    if (!m_hasActions ||
        (type != QEvent::MouseMove && type != QEvent::MouseButtonPress &&
         type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)) {
        return false;
    }
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint position = mouse->position().toPoint();
    const Button under = buttonAt(option.rect, position);
    const bool leftButton = mouse->button() == Qt::LeftButton;

    switch (type) {
    case QEvent::MouseMove:
        if (m_pressedButton != Button::None && !(mouse->buttons() & Qt::LeftButton)) {
            // The button went up outside any row; that press is over.
            forgetPress();
        }
        // Repaints only when the button or the row under the pointer differs, not with every move
        // inside the same button.
        if (under != m_hoverButton || m_hoverIndex != index) {
            m_hoverButton = under;
            m_hoverIndex = index;
            updateView(option, false);
        }
        return false;
    case QEvent::MouseButtonPress:
        if (!leftButton || under == Button::None)
            return false;
        // The index follows the row while it exists; the key and record are copied as well,
        // because the row may be removed before the release.
        m_pressedIndex = index;
        m_pressedButton = under;
        m_pressedKey = index.data(LiveList::KeyRole).toString();
        m_pressedRecord = index.data(LiveList::SnapshotRole).value<ChildSnapshot>();
        // Kept on screen rather than in the view, whose rows and viewport may move meanwhile.
        m_pressedSpot =
            buttonRect(option.rect, under).translated(mouse->globalPosition().toPoint() - position);
        updateView(option, false);
        return true;
    case QEvent::MouseButtonDblClick:
        // The view keeps the release that ends a double click to itself, so the second press
        // of a quick pair counts as a click of its own.
        if (!leftButton || under == Button::None)
            return false;
        // The request goes out on this second press without waiting for a release. With no press
        // recorded, a release that does arrive finds nothing to report.
        forgetPress();
        request(index, under);
        return true;
    default: // release
        // The row under the release plays no part: releasePress() goes by the screen place kept at
        // the press.
        if (!releasePress(*mouse))
            return false;
        // The press may have begun on another row.
        updateView(option, true);
        return true;
    }
}
