#pragma once

#include "screen.h"

// Shown in place of the login screen when the deployment's configuration cannot be read:
// which file, and what is wrong with it. The application cannot go on from here.
class ConfigProblem final : public Screen {
    Q_OBJECT

public:
    explicit ConfigProblem(const QString &problem, QWidget *parent = nullptr);
};
