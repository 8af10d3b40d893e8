#pragma once

#include "recordcarddelegate.h"
#include "recordlistmembers.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

class LiveList;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class RecordFilterProxy;
class RecordListView;

// A search box over a live list of records, shown as cards: the body shared by the record list
// screens, which differ only in their RecordListMembers. It shows what its LiveList holds and
// filters it on every change of the search text; it knows nothing of the network, and whoever
// owns the LiveList feeds it (the list must outlive this widget, or be its child).
//
// With actions, each card's delete and edit buttons are reported as deleteRequested and
// editRequested. The keyboard reaches them too: Tab from the search box to the list, the arrow
// keys to choose a card, then Delete to delete it or Enter to edit it; after Delete the next card
// (the previous one at the end) is the chosen one. Both signals come from the event loop, so a
// receiver may close the screen. The cards hold still while rows change (RecordListView).
//
// One status line says what the user would otherwise have to guess: between the search box and
// the cards while none shows, under the cards while some do, so that the line coming and going
// never moves a card. While no card shows it says why: the list is still loading, a look-up waits
// for something to be typed, nothing matches the search, or there is nothing there yet. Whoever
// feeds the list adds what only it knows about the rows' source (they could not be loaded, the
// connection is lost) with setSourceMessage(); that message shows whether or not cards do, and
// takes the place of the explanation.
//
// Thread: GUI thread only.
class SearchableRecordList final : public QWidget {
    Q_OBJECT

public:
    SearchableRecordList(const RecordListMembers &members, LiveList *list,
                         QWidget *parent = nullptr);
    ~SearchableRecordList() override;

    const RecordListMembers &members() const { return m_members; }
    LiveList *liveList() const { return m_list; }
    QString searchText() const;

    // How a source message reads: as a plain state, or as a problem the user should know of.
    enum class Tone { Info, Problem };
    // What the feeder says about the rows' source; an empty text says nothing (all is well).
    void setSourceMessage(const QString &text, Tone tone = Tone::Info);
    QString sourceMessage() const { return m_sourceMessage; }
    // What the status line says now; empty while cards show and no source message is set.
    QString statusText() const;

Q_SIGNALS:
    void deleteRequested(const QString &key, const ChildSnapshot &record);
    void editRequested(const QString &key, const ChildSnapshot &record);
    void statusTextChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applySearchText(const QString &text);
    void requestForCurrentRow(RecordCardDelegate::Button button);
    void moveCurrentOff(int row);
    QString emptyListReason() const;
    void updateStatus();

    RecordListMembers m_members;
    QPointer<LiveList> m_list;
    QLineEdit *m_searchField = nullptr;
    RecordListView *m_view = nullptr;
    RecordFilterProxy *m_proxy = nullptr;
    RecordCardDelegate *m_delegate = nullptr;
    QLabel *m_status = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QSet<QString> m_deletedByKeyboard; // asked for; their cards may still be there
    QString m_sourceMessage;
    Tone m_sourceTone = Tone::Info;
};
