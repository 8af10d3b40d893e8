#pragma once

#include <QLoggingCategory>

// The screens' log: failed service calls that the user was told about. Lines never hold a
// password, a token or the e-mail address typed.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
