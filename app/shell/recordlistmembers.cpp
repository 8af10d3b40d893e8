/*
 * Makes the functions that read card texts from a record; they hold a pointer to the field name,
 * so names must outlive them, as string literals do.
 */
#include "recordlistmembers.h"

CardLayout::Text RecordListMembers::field(const char *name)
{
    return [key = QLatin1String(name)](const ChildSnapshot &record) {
        return record.child(key).text();
    };
}

CardLayout::Text RecordListMembers::joined(const char *first, const QString &separator,
                                           const char *second)
{
    return [first = field(first), separator, second = field(second)](const ChildSnapshot &record) {
        return first(record) + separator + second(record);
    };
}
