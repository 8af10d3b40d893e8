/*
 * Edits the list of screens first, then shows the result: push, replace and pop hand the incoming
 * and outgoing screens to present(), which swaps them at once and may let slide() move a picture
 * of the old one. One transition runs at a time, held in m_transition, m_snapshot and m_sliding;
 * finishTransition() cuts it short when another change or a resize comes.
 */
#include "navigationstack.h"

#include "noticebar.h"
#include "screen.h"
#include "uilog.h"

#include <QApplication>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

NavigationStack::NavigationStack(QWidget *parent)
    : QWidget(parent)
    , m_notice(new NoticeBar(this))
{
}

bool NavigationStack::contains(const Screen *screen) const
{
    return std::find(m_screens.cbegin(), m_screens.cend(), screen) != m_screens.cend();
}

void NavigationStack::push(Screen *screen)
{
    Screen *covered = top();
    if (covered) {
        // Read before present() hides the covered screen, which would move the focus. Focus
        // outside the screen is stored as null, and present() then focuses the screen itself.
        QWidget *focused = QApplication::focusWidget();
        covered->m_lastFocus = covered->isAncestorOf(focused) ? focused : nullptr;
    }
    adopt(screen);
    present(screen, covered, Direction::Forward, false);
}

void NavigationStack::replace(Screen *screen)
{
    if (m_screens.isEmpty()) {
        push(screen);
        return;
    }
    // Taken off before adopt(), so replacing the only screen leaves the list empty and placeOn()
    // gets false, as for a first push.
    Screen *removed = m_screens.takeLast();
    adopt(screen);
    present(screen, removed, Direction::Forward, true);
}

void NavigationStack::pop()
{
    if (m_screens.size() < 2) {
        qCWarning(lcUi, "pop on the window's first screen ignored");
        return;
    }
    Screen *removed = m_screens.takeLast();
    present(top(), removed, Direction::Back, true);
}

void NavigationStack::showNotice(const QString &text)
{
    m_notice->showNotice(text);
}

void NavigationStack::adopt(Screen *screen)
{
    screen->setParent(this);
    screen->placeOn(this, !m_screens.isEmpty());
    m_screens.append(screen);
}

void NavigationStack::present(Screen *incoming, Screen *outgoing, Direction direction, bool discard)
{
    // Stopping a slide midway emits no settled(); the one that ends this change serves for both.
    finishTransition();
    QPixmap picture;
    // Grabbed while the screen is still showing. A null picture means no slide, so settled()
    // follows changed() directly.
    if (outgoing && m_animated && isVisible())
        picture = outgoing->grab();
    if (outgoing) {
        outgoing->hide();
        if (discard)
            outgoing->deleteLater();
    }
    incoming->setGeometry(rect());
    incoming->show();
    incoming->raise();
    if (incoming->m_lastFocus)
        incoming->m_lastFocus->setFocus(Qt::OtherFocusReason);
    else
        incoming->setFocus(Qt::OtherFocusReason);
    if (!picture.isNull())
        slide(incoming, picture, direction);
    // The incoming screen, and going back the snapshot too, were raised above the notice.
    m_notice->raise();
    Q_EMIT changed();
    if (picture.isNull())
        Q_EMIT settled();
}

void NavigationStack::slide(Screen *incoming, const QPixmap &outgoing, Direction direction)
{
    auto *snapshot = new QLabel(this);
    snapshot->setPixmap(outgoing);
    snapshot->setGeometry(rect());
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    snapshot->show();
    m_snapshot = snapshot;
    m_sliding = incoming;

    auto *group = new QParallelAnimationGroup(this);
    const int w = width();
    auto animate = [group](QWidget *target, QPoint from, QPoint to) {
        auto *move = new QPropertyAnimation(target, "pos", group);
        move->setDuration(TransitionMs);
        move->setEasingCurve(QEasingCurve::OutCubic);
        move->setStartValue(from);
        move->setEndValue(to);
        group->addAnimation(move);
    };
    // At a width of 1000, forward moves the new page from 1000 to 0 and the picture from 0 to
    // -250; back moves the picture from 0 to 1000 and the page from -250 to 0.
    if (direction == Direction::Forward) {
        // The new page slides in from the right over the old one, which drifts left.
        snapshot->stackUnder(incoming);
        animate(incoming, QPoint(w, 0), QPoint(0, 0));
        animate(snapshot, QPoint(0, 0), QPoint(-w / 4, 0));
    } else {
        // The page that was left slides away to the right, uncovering the one beneath.
        snapshot->raise();
        animate(snapshot, QPoint(0, 0), QPoint(w, 0));
        animate(incoming, QPoint(-w / 4, 0), QPoint(0, 0));
    }
    connect(group, &QParallelAnimationGroup::finished, this, [this] {
        finishTransition();
        Q_EMIT settled();
    });
    m_transition = group;
    group->start();
}

void NavigationStack::finishTransition()
{
    if (m_transition) {
        QParallelAnimationGroup *group = m_transition;
        m_transition = nullptr;
        group->stop();
        // Deferred, since this also runs from the group's own finished signal.
        group->deleteLater();
    }
    delete m_snapshot.data();
    // A stopped slide leaves the screen partway, so it is put in its final place.
    if (m_sliding) {
        m_sliding->move(0, 0);
        m_sliding = nullptr;
    }
}

void NavigationStack::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Noted first, because finishTransition() clears m_transition.
    const bool sliding = m_transition;
    finishTransition();
    if (sliding)
        Q_EMIT settled();
    if (Screen *shown = top())
        shown->setGeometry(rect());
    m_notice->reposition();
}
