// "Akcije i cijene": the price events with their state; "Nova akcija" makes one (a rule over a
// group or the whole list with a preview of every new price), "Cijena artikla" and "Ucitaj
// cijene" give an event its articles' own prices, "Pregled" says what its start and its end would
// send to each register before anything is sent, "Primijeni sada" brings the list and every
// register to the prices due now, "Ukloni" removes one (a live one ends).
#pragma once

#include <functional>

#include "Tabs.h"

class AppCore;
class Dialogs;
class QTableWidget;
class QPushButton;

class TEventsPage : public TTabPage {
    Q_OBJECT
public:
    TEventsPage(AppCore& core, Dialogs& dialogs, QWidget* parent = nullptr);
    QTableWidget* Akcije;     // Broj, Naziv, Od, Do, Prioritet, Stanje, Artikala
    QPushButton* Nova;        // "Nova akcija"
    QPushButton* Cijena;      // "Cijena artikla"
    QPushButton* Ucitaj;      // "Ucitaj cijene"
    QPushButton* Pregled;     // "Pregled slanja"
    QPushButton* Primijeni;   // "Primijeni sada"
    QPushButton* Ukloni;      // "Ukloni"
    void Show();
    // The chosen event's number (0: none).
    int Chosen() const;
    void NovaClick();
    void CijenaClick();
    void UcitajClick();
    void PregledClick();
    void UkloniClick();
    // The window runs it on every register (its line and settings are the window's).
    std::function<void()> ApplyNow;

private:
    AppCore& core_;
    Dialogs& dialogs_;
};
