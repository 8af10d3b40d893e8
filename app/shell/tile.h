#pragma once

#include <QAbstractButton>

// A menu tile: a blue rounded box with a white label of 20 pixels, wrapped between words to fit,
// that acts as a button (click, or Space or Return while it has focus). A word longer than the
// box is wide (a long German word in a small window, or a wider font) makes the label smaller,
// down to MinimumLabelPixels, rather than being cut.
//
// The label is kept apart from QAbstractButton's text, which would turn the "&" of "Details &
// Charges" into a keyboard shortcut.
class Tile final : public QAbstractButton {
    Q_OBJECT

public:
    explicit Tile(const QString &label, QWidget *parent = nullptr);

    // Between the box's edge and its label, on every side.
    static constexpr int TextPadding = 12;
    static constexpr int MinimumLabelPixels = 12;

    QString label() const { return m_label; }
    // The font the label is painted in at the tile's present width.
    QFont labelFont() const;
    // The width the label's lines may take.
    int labelWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_label;
    bool m_hovered = false;
};
