#pragma once

#include <QList>

class TextField;

// A screen's handle on its form: the fields that a submit action validates together.
class FormKey final {
public:
    void addField(TextField *field) { m_fields.append(field); }

    // Validates every field (not stopping at the first invalid one, so that every message
    // shows at once) and is true only when all of them are valid.
    bool validate();
    // The first field, in the order added, that shows a message; null when none does.
    TextField *firstWithMessage() const;

private:
    QList<TextField *> m_fields; // children of the screen that owns this key
};
