#pragma once

#include "validators.h"

#include <QWidget>

class QLabel;
class QLineEdit;

// One line of editable text with a label above it or a hint inside it, an optional icon
// before the text, optionally obscured with "*", and an optional validator whose message
// stands under the field. The field never validates by itself: only validate() (normally
// through a FormKey, when a submit action runs) shows or clears the message.
//
// The line edit carries the name given here as its objectName; the label and the message are
// named after it with "Label" and "Message" appended.
class TextField final : public QWidget {
    Q_OBJECT

public:
    explicit TextField(const QString &name, QWidget *parent = nullptr);

    // The account forms' "Email" (emailField) and obscured "Password" (passwordField), with
    // their validators.
    static TextField *emailField();
    static TextField *passwordField();

    void setLabel(const QString &label);
    void setHint(const QString &hint);
    void setPrefixIcon(const QIcon &icon);
    void setObscured(bool obscured);
    void setValidator(Validator validator);
    // The longest text the field takes (the database's limit for what it holds). Typing or
    // pasting up to it shows, under the field, that no more fits; a longer text fails
    // validate() with the same message.
    void setMaxLength(int maxLength);
    int maxLength() const;

    QString text() const;
    void setText(const QString &text);
    QString label() const;
    QString message() const; // the message now shown, empty when none
    QLineEdit *lineEdit() const { return m_edit; }

    // Runs the validator on the current text and shows its message, or clears it. A field
    // without a validator is always valid.
    bool validate();

Q_SIGNALS:
    // Every change of the text, typed or set.
    void textChanged(const QString &text);

private:
    void showMessage(const QString &message);
    QString lengthMessage() const;

    QLabel *m_label;
    QLineEdit *m_edit;
    QLabel *m_message;
    Validator m_validator;
    int m_maxLength = 0; // 0: the line edit's own, no message
};
