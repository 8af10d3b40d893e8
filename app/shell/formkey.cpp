/*
 * Runs a form's fields through validation; validate() calls the field before testing the running
 * result, so && never skips one.
 */
#include "formkey.h"

#include "textfield.h"

bool FormKey::validate()
{
    bool valid = true;
    for (TextField *field : std::as_const(m_fields))
        valid = field->validate() && valid;
    return valid;
}

TextField *FormKey::firstWithMessage() const
{
    for (TextField *field : m_fields) {
        if (!field->message().isEmpty())
            return field;
    }
    return nullptr;
}
