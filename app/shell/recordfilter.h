#pragma once

#include "childsnapshot.h"

#include <QString>
#include <QStringView>

// Which records of a list are shown for the text of its search box. A record is shown when the
// text is empty and the empty-search rule shows everything, or when the text of the record's
// filter field, lower-cased, contains the search text, lower-cased, as one contiguous part.
//
// The search text is taken as typed: it is never trimmed, so a leading blank only matches fields
// that hold a blank there. Both sides are lower-cased with fold(), see there.
//
// Thread: any; it is a value.
class RecordFilter final {
public:
    enum class EmptySearch { ShowAll, ShowNone };

    RecordFilter() = default;
    RecordFilter(const QString &field, EmptySearch emptySearch, const QString &text = {});

    const QString &field() const { return m_field; }
    EmptySearch emptySearch() const { return m_emptySearch; }
    const QString &text() const { return m_text; }
    void setText(const QString &text);

    bool matches(const ChildSnapshot &record) const;
    // The same test for a field text that is already folded; lists that keep the folded text of
    // every record use it to filter many records quickly.
    bool matchesFolded(QStringView foldedFieldText) const;

    // The lower-case mapping of Unicode, the same whatever the user's language: QString::toLower
    // reads no locale, so a Turkish user's I still lowers to i. Special mappings apply (İ becomes
    // i followed by a combining dot above, ẞ becomes ß) but there is no case folding (ß does not
    // match ss) and no context rule (a final Σ lowers to σ like any other).
    static QString fold(const QString &text) { return text.toLower(); }

    friend bool operator==(const RecordFilter &a, const RecordFilter &b)
    {
        return a.m_field == b.m_field && a.m_emptySearch == b.m_emptySearch && a.m_text == b.m_text;
    }

private:
    QString m_field;
    EmptySearch m_emptySearch = EmptySearch::ShowAll;
    QString m_text;
    QString m_foldedText;
};
