#pragma once

#include "menuscreen.h"

// The administrator's menu: three tiles (new accounts, a new toll-gate entry, the list of
// entries) and "Log Out".
class AdminPage final : public MenuScreen {
    Q_OBJECT

public:
    explicit AdminPage(QWidget *parent = nullptr);
};
