#pragma once

// The record that enables an account an administrator created: CustomerAccounts/<uid> holds
// the account's lower-case e-mail. The database's rules let only recorded accounts (and
// administrators) use the data, since anyone with the API key can sign up.
class CustomerAccount final {
public:
    static constexpr const char *Path = "CustomerAccounts";
};
