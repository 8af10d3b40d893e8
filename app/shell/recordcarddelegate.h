#pragma once

#include "childsnapshot.h"

#include <QImage>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

class QMouseEvent;

// Which texts a record's card shows, each made from the record's fields.
struct CardLayout final {
    using Text = std::function<QString(const ChildSnapshot &record)>;

    Text badge;    // in the framed box at the start
    Text boldLine; // to the right of the badge
    Text greyLine; // under the bold line
};

// Paints one record of a LiveList (or a proxy of one) as a card: a white box with a blue shadow
// holding the framed badge and, beside it, the bold line over the grey line. With actions, a
// line of two icon buttons, delete then edit, ends the card.
//
// A click on a button (pressed, and released on the same spot of the screen) is reported with
// the key of the card that was pressed, and its record, from the event loop once the view is done
// with the mouse event, so a receiver may close the view. Rows that change between the press and
// the release do not change which card it was. Rows that are leaving still report clicks.
//
// Every row of one view has the same height, so views can use uniform item sizes. A card's shadow
// reaches into the gap above the next row; each row draws its part of the shadow of the row above
// so that repainting a single row keeps the picture whole.
//
// Thread: GUI thread only.
class RecordCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Button { None, Delete, Edit };

    RecordCardDelegate(const CardLayout &layout, bool hasActions, QObject *parent = nullptr);
    ~RecordCardDelegate() override;

    bool hasActions() const { return m_hasActions; }

    // Where the card and its buttons go in a row's rectangle.
    QRect cardRect(const QRect &rowRect) const;
    QRect buttonRect(const QRect &rowRect, Button button) const;
    Button buttonAt(const QRect &rowRect, const QPoint &position) const;

    // Reports the button of a row as clicked, as a click on it does; for keyboard shortcuts.
    void request(const QModelIndex &index, Button button);
    // Ends a press with its release, wherever that lands; true when the press was a button's.
    bool releasePress(const QMouseEvent &release);

    // The name of a button, as its tooltip and to assistive tools.
    static QString buttonName(Button button);

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

Q_SIGNALS:
    void deleteRequested(const QString &key, const ChildSnapshot &record);
    void editRequested(const QString &key, const ChildSnapshot &record);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct Fonts {
        QFont badge;
        QFont bold;
        QFont grey;
    };
    static Fonts fontsFor(const QFont &base);
    int cardHeight(const QFont &base) const;
    void paintShadow(QPainter *painter, const QRect &card) const;
    void paintButton(QPainter *painter, const QRect &rect, Button button, bool hovered,
                     bool pressed, const QColor &colour) const;
    void updateView(const QStyleOptionViewItem &option, bool wholeView) const;
    void requestFor(const QString &key, const ChildSnapshot &record, Button button);
    void forgetPress();

    CardLayout m_layout;
    bool m_hasActions;

    QPersistentModelIndex m_hoverIndex;
    Button m_hoverButton = Button::None;
    QPersistentModelIndex m_pressedIndex; // follows the pressed row while rows change
    Button m_pressedButton = Button::None;
    QString m_pressedKey;
    ChildSnapshot m_pressedRecord; // as it was pressed, should the row go before the release
    QRect m_pressedSpot;           // the pressed button on screen (global coordinates)

    // The blurred shadow of one card, drawn once per card size.
    mutable QImage m_shadow;
    mutable QSize m_shadowCardSize;
    mutable qreal m_shadowPixelRatio = 0;
};
