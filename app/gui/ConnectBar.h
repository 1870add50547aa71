// The connect bar above the pages: the device model, the port list (the COM names, the serial
// devices found, the addresses used and one entry per address scheme of the port table), the
// speed, IBSA and IBFK, and "Povezi se". It tells when a choice changes; "Povezi se" connects the
// core to the register the choices describe, or disconnects it.
#pragma once

#include <QGroupBox>
#include <QWidget>
#include <string>
#include <vector>

#include "Settings.h"

class AppCore;
class Dialogs;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;

// A radio group with an item index (-1: nothing selected).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int ItemIndex() const;
    void setItemIndex(int i);

signals:
    void changed();  // another item was chosen, by the user or by setItemIndex

private:
    QButtonGroup* group_;
};

class TConnectBar : public QWidget {
    Q_OBJECT
public:
    TConnectBar(AppCore& core, Dialogs& dialogs, QWidget* parent = nullptr);
    TRadioGroup* TipKase;  // device model
    QComboBox* ComboBox1;  // port
    QComboBox* ComboBox2;  // speed
    QLineEdit* Edit4;      // IBFK
    QLineEdit* Edit7;      // IBSA
    QPushButton* BitBtn1;  // "Povezi se"

    // Connects, or disconnects the line open; the button and the model choice say which.
    void BitBtn1Click();
    // The button and the model choice as the line is.
    void showLinkState();
    // A port chosen in the list; the entry of an address scheme asks for the address.
    void ComboBox1Select();
    // The choices shown, over `s` (port, speed, model, IBFK, IBSA).
    void Read(Settings& s) const;
    // `s`'s choices shown.
    void Show(const Settings& s);
    // Selects port `name` (not a COM number), adding it to the list first if it is not there.
    void selectPort(const std::string& name);
    // The addresses in the port list.
    std::vector<std::string> Addresses() const;

signals:
    void changed();  // a choice changed, by the user or by Show

private:
    void fillPortList();
    // The first entry that asks for an address (one per scheme, the list's last ones).
    int firstSchemeEntry() const;
    // The open list as wide as its longest entry.
    void fitPortListView();
    AppCore& core_;
    Dialogs& dialogs_;
    int lastPort_ = 0;  // the selection before an address entry was chosen
};
