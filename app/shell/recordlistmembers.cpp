#include "recordlistmembers.h"

CardLayout::Text RecordListMembers::field(const char *name)
{
    return [key = QLatin1String(name)](const ChildSnapshot &record) {
        return record.child(key).text();
    };
}
