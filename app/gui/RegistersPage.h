// "Kase": the shop's registers, each with its settings, the IBO it last answered with, when, and
// how many articles it holds; "Identifikuj" connects to the chosen one and back.
#pragma once

#include <functional>

#include "Tabs.h"

class AppCore;
class QTableWidget;
class QPushButton;

class TRegistersPage : public TTabPage {
    Q_OBJECT
public:
    explicit TRegistersPage(AppCore& core, QWidget* parent = nullptr);
    QTableWidget* Tabela;      // Broj, Naziv, Model, Port, Brzina, IBO, Zadnja veza, Artikala u kasi
    QPushButton* Identifikuj;  // connects to the chosen register and back
    QPushButton* DodajKasu;    // "Dodaj kasu": the register of the settings shown, as a new one
    // What "Identifikuj" runs for the chosen register's number, and what "Dodaj kasu" runs (the
    // window's own, as on the settings page).
    std::function<void(int number)> Identify;
    std::function<void()> AddRegister;
    // The table filled anew from the database.
    void Show();
    // The number of the chosen row's register (0: none chosen).
    int Chosen() const;

private:
    AppCore& core_;
};
