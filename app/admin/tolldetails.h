#pragma once

#include "backendlink.h"
#include "screen.h"

class DatabaseClient;
class FormSubmit;
class TollChargeForm;

// The administrator's form for a new toll-gate charge entry. Its id is taken when the form is
// made, so the entry's place in key order is the moment the form was opened. "Submit" writes
// the entry and waits: on success the form gives way to a new admin menu, on failure it stays
// with its texts and a notice says why.
class TollDetails final : public Screen {
    Q_OBJECT

public:
    explicit TollDetails(QWidget *parent = nullptr);

    QString entryId() const { return m_entryId; }
    void tollcharges();

private:
    BackendLink<DatabaseClient> m_database;
    const QString m_entryId;
    TollChargeForm *m_form = nullptr;
    FormSubmit *m_submit = nullptr;
};
