/*
 * Defines the logging category for the backend's log lines, named "tollgate.backend".
 */
#include "backendlog.h"

Q_LOGGING_CATEGORY(lcBackend, "tollgate.backend")
