#pragma once

#include "recordcarddelegate.h"
#include "recordfilter.h"

#include <QString>
#include <QStringList>

// What sets one record list screen apart from the others: its title, the database path it
// follows, the fields it reads, how it filters and what its cards show.
struct RecordListMembers final {
    QString title;
    QString path;
    QStringList fieldsRead;
    QString filterField;
    RecordFilter::EmptySearch emptySearch = RecordFilter::EmptySearch::ShowAll;
    CardLayout card;
    bool hasActions = false; // delete, then edit, on every card
    // What a list that shows nothing until something is typed says meanwhile.
    QString searchHint;

    RecordFilter filterFor(const QString &searchText) const
    {
        return RecordFilter(filterField, emptySearch, searchText);
    }

    // The administrator's list of toll-gate charges, with delete and edit.
    static RecordListMembers forDeleteToolGate();
    // The client's look-up of toll-gate charges by city.
    static RecordListMembers forViewCharges();
    // The client's look-up of registered vehicles by number plate.
    static RecordListMembers forRegisteredVehicle();
};
