#pragma once

#include "menuscreen.h"

// The client's menu: three tiles (register a vehicle, look up registered vehicles, look up
// toll-gate charges) and "Log Out".
class HomePage final : public MenuScreen {
    Q_OBJECT

public:
    explicit HomePage(QWidget *parent = nullptr);
};
