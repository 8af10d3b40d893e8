#pragma once

#include "recordlistscreen.h"

// The client's look-up of registered vehicles by a part of the number plate, in any letter case.
// The list shows nothing until something is typed; the registrations are followed live from the
// start, so typing shows the matching ones at once.
class registeredvehicle final : public RecordListScreen {
    Q_OBJECT

public:
    // Follows the application's database.
    explicit registeredvehicle(QWidget *parent = nullptr);
    // Follows database; with none, the list stays empty until fed by hand.
    explicit registeredvehicle(DatabaseClient *database, QWidget *parent = nullptr);

    static RecordListMembers listMembers();
};
