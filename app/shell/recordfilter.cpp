/*
 * Tests records against a search text, which setText() keeps both as typed and folded, so that
 * each test has only the record's side to fold.
 */
#include "recordfilter.h"

RecordFilter::RecordFilter(const QString &field, EmptySearch emptySearch, const QString &text)
    : m_field(field)
    , m_emptySearch(emptySearch)
{
    setText(text);
}

void RecordFilter::setText(const QString &text)
{
    m_text = text;
    m_foldedText = fold(text);
}

bool RecordFilter::matches(const ChildSnapshot &record) const
{
    if (m_text.isEmpty())
        return m_emptySearch == EmptySearch::ShowAll;
    return matchesFolded(fold(record.child(m_field).text()));
}

bool RecordFilter::matchesFolded(QStringView foldedFieldText) const
{
    // Checked here too, since callers with folded text do not come through matches().
    if (m_text.isEmpty())
        return m_emptySearch == EmptySearch::ShowAll;
    return foldedFieldText.contains(m_foldedText);
}
