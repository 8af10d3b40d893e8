#pragma once

#include <QLoggingCategory>

// The backend library's log. Lines never hold a password, a token, or a URL with its query.
Q_DECLARE_LOGGING_CATEGORY(lcBackend)
