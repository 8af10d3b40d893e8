#pragma once

#include "recordcarddelegate.h"
#include "recordfilter.h"

#include <QString>
#include <QStringList>

// What sets one record list screen apart from the others: its title, the database path it
// follows, the fields it reads, how it filters and what its cards show. Each list screen
// describes itself with a static listMembers(), beside its class.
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

    // A card text that is one field of the record, as text ("null" when it is missing).
    static CardLayout::Text field(const char *name);
    // Two fields with separator between them.
    static CardLayout::Text joined(const char *first, const QString &separator, const char *second);
};
