// "Komande": finding the register (the window runs it, as it changes the connect controls).
#pragma once

#include "Tabs.h"

class QPushButton;

class TCommandsTab : public TTabPage {
    Q_OBJECT
public:
    explicit TCommandsTab(QWidget* parent = nullptr);
    QPushButton* PronadjiKasu;  // "Pronadji kasu"
};
