/*
 * Builds the common layout of full-window pages and ties each page to the stack that shows it.
 * setFormPage() centres a column within margins and hands it to setScrollingBody(), which installs
 * the screen's layout, so a screen uses one of the two, once. placeOn() sets whether the back
 * button shows, so setTitleBar() must have run by then for the bar to get it.
 */
#include "screen.h"

#include "navigationstack.h"
#include "theme.h"
#include "titlebar.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

Screen::Screen(QWidget *parent)
    : QWidget(parent)
{
    // Screens are opaque pages on a white ground, whatever lies beneath them.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Theme::page());
    setPalette(background);
}

NavigationStack *Screen::navigation() const
{
    return m_stack;
}

bool Screen::isOnStack() const
{
    return m_stack && m_stack->contains(this);
}

void Screen::setTitleBar(TitleBar *bar)
{
    m_titleBar = bar;
    connect(bar, &TitleBar::backClicked, this, [this] {
        // Only the top screen may pop: a click that arrives after this one has left the stack must
        // not take away the screen beneath.
        if (m_stack && m_stack->top() == this)
            m_stack->pop();
    });
}

void Screen::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_firstFocus)
        m_firstFocus->setFocus(event->reason());
}

void Screen::showNotice(const QString &text)
{
    if (m_stack)
        m_stack->showNotice(text);
}

void Screen::placeOn(NavigationStack *stack, bool screenBeneath)
{
    m_stack = stack;
    if (m_titleBar)
        m_titleBar->setBackVisible(screenBeneath);
}

QLayout *Screen::centred(QWidget *column)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The column takes nearly all the width, 1000 of 1002 pixels; once it reaches its maximum
    // width, the two equal stretches share the rest and centre it.
    row->addWidget(column, 1000);
    row->addStretch(1);
    return row;
}

QWidget *Screen::formColumn(const QList<QWidget *> &fields, QWidget *button)
{
    auto *column = new QWidget;
    column->setMaximumWidth(Theme::FormWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::FormSpacing);
    for (QWidget *field : fields)
        layout->addWidget(field);
    layout->addWidget(button, 0, Qt::AlignHCenter);
    return column;
}

QScrollArea *Screen::setScrollingBody(QWidget *bar, QWidget *content)
{
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
    return scroll;
}

QScrollArea *Screen::setFormPage(TitleBar *bar, QWidget *column, const QList<QWidget *> &tabChain)
{
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(Theme::pageMargins());
    contentLayout->setSpacing(0);
    contentLayout->addLayout(centred(column));
    contentLayout->addStretch();
    QScrollArea *scroll = setScrollingBody(bar, content);

    // setTabOrder() needs both widgets in one window, so this comes after setScrollingBody() has
    // put them under the screen. Each control is linked to the one before: back to a, then a to b.
    QWidget *previous = bar->backButton();
    for (QWidget *control : tabChain) {
        setTabOrder(previous, control);
        previous = control;
    }
    if (!tabChain.isEmpty())
        setFirstFocus(tabChain.constFirst());
    return scroll;
}
