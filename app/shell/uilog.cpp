/*
 * Defines the lcUi category under its runtime name, for logging rules.
 */
#include "uilog.h"

Q_LOGGING_CATEGORY(lcUi, "tollgate.ui")
