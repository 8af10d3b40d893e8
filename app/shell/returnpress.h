#pragma once

#include <QObject>

class QAbstractButton;

// Makes Return (and Enter) press a button that has the keyboard focus, as Space does. Qt's
// buttons take Return only as a dialog's default button, and this application has no dialogs,
// so every button and tile of its screens gets this. Line edits are not touched: Return in a
// field submits nothing.
class ReturnPress final : public QObject {
    Q_OBJECT

public:
    // The filter is the button's child.
    static void install(QAbstractButton *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ReturnPress(QAbstractButton *button);
};
