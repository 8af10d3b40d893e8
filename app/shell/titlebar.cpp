/*
 * Builds a bar whose children are placed by hand in arrange(). Whatever can move them leads there:
 * a resize, a change of the back button's visibility, a new action, or a layout request from a
 * child. The bar's kind is fixed at construction and decides both the title's alignment and
 * whether the back button may show. Clicks on that button leave as backClicked, so the bar itself
 * does no navigation.
 */
#include "titlebar.h"

#include "busybutton.h"
#include "icons.h"
#include "returnpress.h"
#include "theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace {

constexpr int EdgeMargin = 16;
constexpr int BackSize = 44;

QString barButtonStyle()
{
    // The order of the state rules matters. A button held down is usually hovered and focused too,
    // and among rules of equal weight the last one wins, so pressed has to stay below hover and
    // focus.
    return QStringLiteral(
               "QToolButton, QPushButton { color: %1; background: transparent; border: none;"
               " border-radius: 4px; font-size: %2px; font-weight: 500; padding: 0 14px; }"
               "QToolButton { border-radius: 22px; padding: 0; }"
               "QToolButton:hover, QPushButton:hover { background: %3; }"
               "QToolButton:focus, QPushButton:focus { background: %4; }"
               "QToolButton:pressed, QPushButton:pressed { background: %5; }"
               "QPushButton:disabled { color: %6; }"
               "QPushButton[busy=\"true\"] { padding-right: 40px; }")
        .arg(Theme::css(Theme::onPrimary()))
        .arg(Theme::BarActionFontPixels)
        .arg(Theme::css(Theme::barHover()), Theme::css(Theme::barFocus()),
             Theme::css(Theme::barPressed()), Theme::css(Theme::barDisabledText()));
}

} // namespace

TitleBar::TitleBar(const QString &title, Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_title(new QLabel(title, this))
    , m_back(new QToolButton(this))
{
    setFixedHeight(Height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setStyleSheet(barButtonStyle());

    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(titleAlignment() | Qt::AlignVCenter);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(Theme::TitleFontPixels);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    // The bar's own style sheet addresses only buttons, so the label needs its colour set here.
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::onPrimary())));

    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(Icons::icon(QStringLiteral("back"), Theme::onPrimary()));
    m_back->setIconSize(QSize(Theme::IconPixels, Theme::IconPixels));
    m_back->setFixedSize(BackSize, BackSize);
    m_back->setToolTip(tr("Back"));
    m_back->setAccessibleName(tr("Back"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setFocusPolicy(Qt::StrongFocus);
    ReturnPress::install(m_back);
    // Hidden explicitly, because arrange() and isBackVisible() read this flag rather than what is
    // on screen.
    m_back->hide();
    connect(m_back, &QToolButton::clicked, this, &TitleBar::backClicked);
}

QString TitleBar::title() const
{
    return m_title->text();
}

Qt::Alignment TitleBar::titleAlignment() const
{
    return m_kind == Kind::Page ? Qt::AlignHCenter : Qt::AlignLeft;
}

void TitleBar::setBackVisible(bool visible)
{
    m_back->setVisible(visible && m_kind == Kind::Page);
    arrange();
}

bool TitleBar::isBackVisible() const
{
    // isHidden() tells what was asked for. isVisible() would be false until the window itself is
    // shown.
    return !m_back->isHidden();
}

BusyButton *TitleBar::addAction(const QString &text, const QString &objectName)
{
    auto *button = new BusyButton(text, this);
    button->setObjectName(objectName);
    button->setFixedHeight(Theme::BarActionHeight);
    button->setCursor(Qt::PointingHandCursor);
    // Actions read from left to right in the order they were added, as arrange() walks this list
    // backwards from the right edge.
    m_actions.append(button);
    arrange();
    return button;
}

bool TitleBar::event(QEvent *event)
{
    // An action's size hint changes while it is busy.
    if (event->type() == QEvent::LayoutRequest)
        arrange();
    return QWidget::event(event);
}

void TitleBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::primary());
    // A soft edge under the bar, in place of a drop shadow.
    painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::primaryDark());
}

void TitleBar::arrange()
{
    int left = EdgeMargin;
    if (!m_back->isHidden()) {
        m_back->move(6, (height() - BackSize) / 2);
        // With the back button the title may start at 6 + 44 + 14 = 64, otherwise at 16.
        left = 6 + BackSize + 14;
    }
    int right = width() - 8;
    for (auto it = m_actions.crbegin(); it != m_actions.crend(); ++it) {
        BusyButton *action = *it;
        const int w = action->sizeHint().width();
        right -= w;
        action->setGeometry(right, (height() - action->height()) / 2, w, action->height());
        right -= 4;
    }
    if (m_kind == Kind::Page) {
        // Centred on the whole bar, as long as that keeps it clear of the buttons.
        const int side = qMax(left, width() - right);
        // In a bar 480 wide with the back button and one action of 90, left is 64 and right is 472
        // - 90 - 4 = 378. The wider side, 102, is kept free at both ends, so the title gets 276
        // pixels and stays centred. Where the sides meet, the width stops at 0.
        m_title->setGeometry(side, 0, qMax(0, width() - 2 * side), height());
    } else {
        m_title->setGeometry(left, 0, qMax(0, right - left - 8), height());
    }
}
