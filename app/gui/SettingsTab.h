// "Podesavanja": the code page of names, the advertising lines (read from and written to the
// register here), and adding, renaming and removing the shop's registers (the window's, as
// they change the connect controls).
#pragma once

#include "Tabs.h"

class AppCore;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
struct CommandResult;

class TSettingsTab : public TTabPage {
    Q_OBJECT
public:
    explicit TSettingsTab(AppCore& core, QWidget* parent = nullptr);
    QComboBox* ComboBox3;  // font code page
    QPushButton* Button1;  // "Postavi"
    QPushButton *BitBtn27, *BitBtn28;
    QLineEdit *Edit5, *Edit6;
    QCheckBox *CheckBox1, *CheckBox2;
    // The shop's registers: add one with the settings shown above, rename or remove the chosen one.
    QPushButton *DodajKasu, *PreimenujKasu, *UkloniKasu;

    void BitBtn27Click();  // the advertising lines read
    void BitBtn28Click();  // ... and written, then shown as the register holds them

private:
    // The advertising lines a read or a write's read-back gave (RED1, RED2), into their boxes.
    void showAdLines(const CommandResult& r);
    AppCore& core_;
};
