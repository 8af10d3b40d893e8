#pragma once

#include <QPointer>
#include <QWidget>

class NavigationStack;
class QLayout;
class QScrollArea;
class TitleBar;

// A full-window page on the NavigationStack. The widget is the screen's state: its fields
// are made once, in the constructor, and are discarded with it when it leaves the stack.
class Screen : public QWidget {
    Q_OBJECT

public:
    explicit Screen(QWidget *parent = nullptr);

    // The stack the screen was placed on; it stays set after the screen has left the stack,
    // until the screen is deleted.
    NavigationStack *navigation() const;
    bool isOnStack() const;
    TitleBar *titleBar() const { return m_titleBar; }

    // The control that takes the focus whenever the screen is given it, as when it opens.
    //
    // Not a focus proxy: Tab treats a widget with a proxy as a stop of its own, where the
    // widget stands in the chain (before all of its children), so a proxy on the screen would
    // send Tab back to that control early and leave out whatever lies between.
    void setFirstFocus(QWidget *control) { m_firstFocus = control; }
    QWidget *firstFocus() const { return m_firstFocus; }

    // Lays the screen out as its title bar over content that scrolls up and down when the
    // window is too small for it; returns the scroll area.
    QScrollArea *setScrollingBody(QWidget *bar, QWidget *content);
    // The page of a form: the title bar over a white page that scrolls vertically, holding
    // column centred within the page margins (Theme), as wide as the window allows up to its
    // maximum width. Tab runs from the bar's back control through tabChain, whose first control
    // takes the focus when the screen opens. Returns the scroll area.
    QScrollArea *setFormPage(TitleBar *bar, QWidget *column, const QList<QWidget *> &tabChain);

protected:
    // The screen's title bar; its back control pops this screen.
    void setTitleBar(TitleBar *bar);
    // A notice over whichever screen is on top of the window.
    void showNotice(const QString &text);
    // A row that centres column, which grows with the window up to its maximum width.
    static QLayout *centred(QWidget *column);
    // A form's column, Theme::FormWidth wide at most: the fields one under the other, then the
    // button centred under them.
    static QWidget *formColumn(const QList<QWidget *> &fields, QWidget *button);

    void focusInEvent(QFocusEvent *event) override;

private:
    friend class NavigationStack;
    void placeOn(NavigationStack *stack, bool screenBeneath);

    QPointer<NavigationStack> m_stack;
    TitleBar *m_titleBar = nullptr;
    QPointer<QWidget> m_lastFocus; // restored when the screen shows again after a pop
    QPointer<QWidget> m_firstFocus;
};
