#pragma once

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>

class MyApp;
class RecordListScreen;
class QWidget;

// The window's trace: debug lines, one per thing a person at the window would notice, written as
// it happens. Off unless enabled the usual Qt way (QT_LOGGING_RULES="tollgate.trace.debug=true");
// the end-to-end test reads them to wait for what it expects rather than for time to pass.
//
//   window <id> shown | window active | window inactive
//   screen <class>: <control>=<x>,<y>,<w>x<h> ...   the top screen, once it stands still, with
//                                                   every control Tab reaches, in window pixels
//   focus <control> | focus none                    the control that has the keyboard focus
//   rows <class> <count>: <key>{<field>=<text>, ...}; ...  the rows a record list shows
//   connection <class> <Loading|Live|Reconnecting|Refused>  a record list's connection state
//   write <set|update|remove> <path>               a database write a screen starts
//
// Controls are named by objectName and rows by their key and field texts, which are not secret.
// A line never holds what is typed into a field, so no password or e-mail address, and never a
// token.
Q_DECLARE_LOGGING_CATEGORY(lcTrace)

class UiTrace final : public QObject {
    Q_OBJECT

public:
    // Follows window from now on, when the category's debug lines are enabled; otherwise does
    // nothing. Call it before the window is shown. The trace is a child of the window.
    static void attach(MyApp *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit UiTrace(MyApp *window);

    void screenSettled();
    void focusChanged(QWidget *now);
    void follow(RecordListScreen *screen);
    void rowsMayHaveChanged(RecordListScreen *screen);
    void reportRows(RecordListScreen *screen);

    MyApp *m_window;
    QHash<const RecordListScreen *, QString> m_rowsShown; // the last rows line of each list
    QSet<const RecordListScreen *> m_pending;             // a rows line is due once control returns
};
