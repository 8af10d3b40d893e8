#pragma once

#include "backendlink.h"
#include "screen.h"

#include <functional>

class DatabaseClient;
class FormSubmit;
class TollChargeForm;

// The administrator's form for changing a toll-gate charge entry, opened from the list of
// entries with the entry's key and the texts the list read. The entry is addressed by its key,
// and its id is written as that key, so a record that lost its id gets it back instead of
// being copied elsewhere; fields of the record beyond the five stay. "Submit" writes and
// waits: on success the form gives way to the screen that follows an edit, on failure it stays
// with its texts and a notice says why. No field is required.
class TollEdit final : public Screen {
    Q_OBJECT

public:
    using ScreenFactory = std::function<Screen *()>;

    TollEdit(const QString &key, const QString &city, const QString &location, const QString &id,
             const QString &price, const QString &vehicle, QWidget *parent = nullptr);

    // Makes the screen that replaces this form after a successful edit; whoever opens the
    // form sets it (the list of entries, to show itself afresh). Without one, the form pops
    // back to the screen beneath.
    void setNextScreen(ScreenFactory next) { m_nextScreen = std::move(next); }

    QString key() const { return m_key; }
    QString originalId() const { return m_originalId; } // the id field's text as the list read it
    void submit();

private:
    BackendLink<DatabaseClient> m_database;
    const QString m_key;
    const QString m_originalId;
    ScreenFactory m_nextScreen;
    TollChargeForm *m_form = nullptr;
    FormSubmit *m_submit = nullptr;
};
