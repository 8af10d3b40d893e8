/*
 * Turns events of the window, its navigation stack, the application's focus and the record lists
 * into debug lines. The constructor connects the sources, and a record list is followed once it is
 * on top of the stack. Its model's signals then pass through rowsMayHaveChanged(), which gathers a
 * burst into one queued call of reportRows(). That prints a line only if it differs from the last
 * one for that screen. Both containers are keyed by screen pointer and are cleaned up when the
 * screen is destroyed.
 */
#include "uitrace.h"

#include "livelist.h"
#include "myapp.h"
#include "navigationstack.h"
#include "recordlistscreen.h"
#include "searchablerecordlist.h"
#include "subscription.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QListView>
#include <QMetaEnum>

// The QtInfoMsg threshold keeps debug lines off by default, which is what attach() tests.
Q_LOGGING_CATEGORY(lcTrace, "tollgate.trace", QtInfoMsg)

namespace {

QString controlName(const QWidget *widget)
{
    const QString name = widget->objectName();
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

const char *className(const QObject *object)
{
    return object->metaObject()->className();
}

} // namespace

void UiTrace::attach(MyApp *window)
{
    // Tested once, at this call: enabling the category later starts no trace.
    if (lcTrace().isDebugEnabled())
        new UiTrace(window);
}

UiTrace::UiTrace(MyApp *window)
    : QObject(window)
    , m_window(window)
{
    window->installEventFilter(this);
    connect(window->navigation(), &NavigationStack::settled, this, &UiTrace::screenSettled);
    connect(window->navigation(), &NavigationStack::changed, this, [this] {
        if (auto *list = qobject_cast<RecordListScreen *>(m_window->navigation()->top()))
            follow(list);
    });
    // This signal covers the whole application, so focusChanged() has to sort out widgets of other
    // windows.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget *, QWidget *now) { focusChanged(now); });
}

bool UiTrace::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            qCDebug(lcTrace, "window %llu shown",
                    static_cast<unsigned long long>(m_window->winId()));
            break;
        case QEvent::WindowActivate:
            qCDebug(lcTrace, "window active");
            break;
        case QEvent::WindowDeactivate:
            qCDebug(lcTrace, "window inactive");
            break;
        default:
            break;
        }
    }
    // The base class returns false, so the window still receives each event; the trace only
    // watches.
    return QObject::eventFilter(watched, event);
}

void UiTrace::screenSettled()
{
    const Screen *screen = m_window->navigation()->top();
    if (!screen || !m_window->isVisible())
        return;
    QStringList controls;
    for (const QWidget *widget : screen->findChildren<QWidget *>()) {
        // TabFocus is one bit of the policy and StrongFocus includes it, while a control with
        // ClickFocus is left out.
        if (!widget->isVisible() || !(widget->focusPolicy() & Qt::TabFocus) ||
            widget->objectName().isEmpty())
            continue;
        // Maps the control's corner through its parents, so nested controls are reported in window
        // coordinates too.
        const QPoint at = widget->mapTo(m_window, QPoint(0, 0));
        controls << QStringLiteral("%1=%2,%3,%4x%5")
                        .arg(widget->objectName())
                        .arg(at.x())
                        .arg(at.y())
                        .arg(widget->width())
                        .arg(widget->height());
    }
    qCDebug(lcTrace, "screen %s: %s", className(screen),
            qPrintable(controls.join(QLatin1Char(' '))));
}

void UiTrace::focusChanged(QWidget *now)
{
    // Null means that no widget of the application has the focus. A widget outside this window
    // gives no line.
    if (!now)
        qCDebug(lcTrace, "focus none");
    else if (m_window->isAncestorOf(now))
        qCDebug(lcTrace, "focus %s", qPrintable(controlName(now)));
}

void UiTrace::follow(RecordListScreen *screen)
{
    // The same screen can be on top at several changes; connecting again would double its reports.
    if (m_rowsShown.contains(screen))
        return;
    const auto *view = screen->recordList()->findChild<QListView *>(QStringLiteral("recordList"));
    if (!view || !view->model())
        return;
    // The entry must exist before reportRows() runs, which ignores screens without one. The empty
    // string never equals a real line, so the first report is always printed, even for an empty
    // list.
    m_rowsShown.insert(screen, QString());
    // Without this, a later screen allocated at the same address would pass for one already
    // followed. Clearing m_pending also disarms a queued report.
    connect(screen, &QObject::destroyed, this, [this, screen] {
        m_rowsShown.remove(screen);
        m_pending.remove(screen);
    });
    QAbstractItemModel *rows = view->model();
    const auto changed = [this, screen] { rowsMayHaveChanged(screen); };
    connect(rows, &QAbstractItemModel::rowsInserted, this, changed);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(rows, &QAbstractItemModel::rowsMoved, this, changed);
    connect(rows, &QAbstractItemModel::modelReset, this, changed);
    connect(rows, &QAbstractItemModel::layoutChanged, this, changed);
    connect(rows, &QAbstractItemModel::dataChanged, this, changed);
    if (Subscription *subscription = screen->subscription()) {
        connect(subscription, &Subscription::connectionStateChanged, this,
                [screen](Subscription::ConnectionState state) {
                    qCDebug(lcTrace, "connection %s %s", className(screen),
                            QMetaEnum::fromType<Subscription::ConnectionState>().valueToKey(
                                int(state)));
                });
    }
    reportRows(screen);
}

void UiTrace::rowsMayHaveChanged(RecordListScreen *screen)
{
    // One event may change many rows one by one; a single line tells where they ended up.
    if (m_pending.contains(screen))
        return;
    m_pending.insert(screen);
    QMetaObject::invokeMethod(
        this,
        [this, screen] {
            // False when the screen was destroyed after the call was queued, so the dangling
            // pointer is not followed. Removing the mark first lets later changes queue a new
            // report.
            if (m_pending.remove(screen))
                reportRows(screen);
        },
        Qt::QueuedConnection);
}

void UiTrace::reportRows(RecordListScreen *screen)
{
    const auto *view = screen->recordList()->findChild<QListView *>(QStringLiteral("recordList"));
    const QAbstractItemModel *rows = view ? view->model() : nullptr;
    if (!rows)
        return;
    const QStringList &fields = screen->liveList()->fields();
    QStringList shown;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex index = rows->index(row, 0);
        QStringList texts;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // Field i is read under role FieldTextRole + i, so the order of fields() must match
            // the model's roles.
            texts << fields.at(i) + QLatin1Char('=') +
                         index.data(LiveList::FieldTextRole + int(i)).toString();
        }
        // A row with key 17 and fields city and price becomes 17{city=Leeds, price=5}, followed by
        // " leaving" if the model marks it so.
        QString text = index.data(LiveList::KeyRole).toString() + QLatin1Char('{') +
                       texts.join(QLatin1String(", ")) + QLatin1Char('}');
        if (index.data(LiveList::LeavingRole).toBool())
            text += QLatin1String(" leaving");
        shown << text;
    }
    // The row texts are put in last, so a "%1" inside a field's text is not taken for a
    // placeholder.
    const QString line = QStringLiteral("%1 %2: %3")
                             .arg(QLatin1String(className(screen)))
                             .arg(shown.size())
                             .arg(shown.join(QLatin1String("; ")));
    auto last = m_rowsShown.find(screen);
    // Drops repeats, such as a dataChanged that touched nothing printed here.
    if (last == m_rowsShown.end() || *last == line)
        return;
    *last = line;
    qCDebug(lcTrace, "rows %s", qPrintable(line));
}
