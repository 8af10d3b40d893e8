#pragma once

#include "backendlink.h"
#include "screen.h"

#include <optional>

class DatabaseClient;
class FormSubmit;
class TextField;

// The client's form for registering a vehicle under its number plate. The plate, as typed,
// becomes the record's key, so a plate that cannot be one database key is refused under the
// field; registering a plate again replaces its record. "Submit" writes and waits: on success
// a new client menu is pushed over the form, on failure the form stays with its texts and a
// notice says why.
class RegisterVehicle final : public Screen {
    Q_OBJECT

public:
    explicit RegisterVehicle(QWidget *parent = nullptr);

    // Required, then usable as a single database key exactly as typed.
    static std::optional<QString> plateValidator(const QString &text);
    void registervehicle();

private:
    BackendLink<DatabaseClient> m_database;
    TextField *m_company = nullptr;
    TextField *m_model = nullptr;
    TextField *m_plate = nullptr;
    FormSubmit *m_submit = nullptr;
};
