/*
 * Puts a label, a line edit and a message line in one widget and keeps the three in step. Text
 * lives only in the line edit, and its changes are passed on as the field's own signal. Problems
 * reach the screen through showMessage(), called by validate() and by the length check that
 * setMaxLength() ties to typing. That function also sets the property by which the style sheet
 * picks the error border.
 */
#include "textfield.h"

#include "theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

// Border and padding add up to 11 pixels in every state (1 + 10 or 2 + 9), so the text does not
// shift when the border thickens. The invalid rule stands after the focus rule and wins over it,
// so a focused field with a problem keeps the error colour.
TextField::TextField(const QString &name, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
    , m_edit(new QLineEdit(this))
    , m_message(new QLabel(this))
{
    m_edit->setObjectName(name);
    m_label->setObjectName(name + QLatin1String("Label"));
    m_message->setObjectName(name + QLatin1String("Message"));

    m_label->setBuddy(m_edit);
    m_label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                               .arg(Theme::css(Theme::labelText()))
                               .arg(Theme::LabelFontPixels));
    // A hidden widget takes no room in the layout, so a field without a label has no gap above it.
    m_label->hide();

    m_edit->setMinimumHeight(Theme::FieldHeight);
    // "*" as the obscuring character on every platform; the hint and the border follow the
    // field's state, with the error colour while a message is shown.
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: %3; border: 1px solid %4;"
                       " border-radius: 4px; padding: 0 10px; font-size: %5px;"
                       " lineedit-password-character: 42; }"
                       "QLineEdit:focus { border: 2px solid %1; padding: 0 9px; }"
                       "QLineEdit[invalid=\"true\"] { border: 2px solid %2; padding: 0 9px; }")
            .arg(Theme::css(Theme::primary()), Theme::css(Theme::error()),
                 Theme::css(Theme::page()), Theme::css(Theme::outline()),
                 QString::number(Theme::FieldFontPixels)));

    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; padding-left: 2px;")
                                 .arg(Theme::css(Theme::error()))
                                 .arg(Theme::MessageFontPixels));
    m_message->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    layout->addWidget(m_message);
    // Giving focus to the field puts the cursor in the line edit.
    setFocusProxy(m_edit);

    connect(m_edit, &QLineEdit::textChanged, this, &TextField::textChanged);
}

// The field is made without a parent, so the caller has to place it in a layout or give it one.
TextField *TextField::emailField()
{
    auto *field = new TextField(QStringLiteral("emailField"));
    field->setLabel(tr("Email"));
    field->setValidator(emailValidator);
    return field;
}

TextField *TextField::passwordField()
{
    auto *field = new TextField(QStringLiteral("passwordField"));
    field->setLabel(tr("Password"));
    field->setObscured(true);
    field->setValidator(passwordValidator);
    return field;
}

// An empty label hides the line. The text also becomes the line edit's accessible name, so that
// screen readers announce it.
void TextField::setLabel(const QString &label)
{
    m_label->setText(label);
    m_label->setVisible(!label.isEmpty());
    m_edit->setAccessibleName(label);
}

void TextField::setHint(const QString &hint)
{
    m_edit->setPlaceholderText(hint);
}

// Each call adds another icon; an earlier one is not replaced.
void TextField::setPrefixIcon(const QIcon &icon)
{
    m_edit->addAction(icon, QLineEdit::LeadingPosition);
}

void TextField::setObscured(bool obscured)
{
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

void TextField::setValidator(Validator validator)
{
    m_validator = std::move(validator);
}

// The handler listens to textEdited, which setText() does not emit, so only the user's edits bring
// up the message. With a limit of 10 it appears at the tenth character, although that text is
// still valid, and goes when one is deleted. Another message, such as a validator's, is left
// standing.
void TextField::setMaxLength(int maxLength)
{
    m_maxLength = maxLength;
    m_edit->setMaxLength(maxLength);
    // Said as soon as the text is full, so that a cut paste or a key that did nothing is
    // explained before anything is sent.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.size() >= m_maxLength)
            showMessage(lengthMessage());
        else if (message() == lengthMessage())
            showMessage(QString());
    });
}

// Without a limit set here this is the line edit's own default, while m_maxLength stays 0.
int TextField::maxLength() const
{
    return m_edit->maxLength();
}

QString TextField::lengthMessage() const
{
    return tr("No more than %1 characters fit here").arg(m_maxLength);
}

QString TextField::text() const
{
    return m_edit->text();
}

void TextField::setText(const QString &text)
{
    m_edit->setText(text);
}

QString TextField::label() const
{
    return m_label->text();
}

// isHidden() tells only whether the message itself was hidden, so the answer is right even while
// the window is not on screen.
QString TextField::message() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

// The validator speaks first, and the length is looked at only if it found nothing. An empty
// message clears what an earlier run showed.
bool TextField::validate()
{
    std::optional<QString> problem = m_validator ? m_validator(text()) : std::nullopt;
    if (!problem && m_maxLength > 0 && text().size() > m_maxLength)
        problem = lengthMessage();
    showMessage(problem.value_or(QString()));
    return !problem;
}

void TextField::showMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
    m_edit->setProperty("invalid", !message.isEmpty());
    // Qt does not look at property selectors again when a property changes. Without polishing
    // anew, the border would keep its old colour.
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
    m_edit->update();
}
