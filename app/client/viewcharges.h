#pragma once

#include "recordlistscreen.h"

// The client's look-up of toll-gate charges by a part of the city, in any letter case. The list
// shows nothing until something is typed; the charges are followed live from the start, so an
// entry added meanwhile shows at once when it matches.
class viewcharges final : public RecordListScreen {
    Q_OBJECT

public:
    // Follows the application's database.
    explicit viewcharges(QWidget *parent = nullptr);
    // Follows database; with none, the list stays empty until fed by hand.
    explicit viewcharges(DatabaseClient *database, QWidget *parent = nullptr);

    static RecordListMembers listMembers();
};
