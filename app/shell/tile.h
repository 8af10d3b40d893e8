#pragma once

#include <QAbstractButton>

// A menu tile: a blue rounded box with a white label of 20 pixels, wrapped to fit, that acts
// as a button (click, or Space or Return while it has focus).
//
// The label is kept apart from QAbstractButton's text, which would turn the "&" of "Details &
// Charges" into a keyboard shortcut.
class Tile final : public QAbstractButton {
    Q_OBJECT

public:
    explicit Tile(const QString &label, QWidget *parent = nullptr);

    QString label() const { return m_label; }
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
