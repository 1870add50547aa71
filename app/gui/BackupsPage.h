// "Kopije": the database's backups with their time, size and reason; "Napravi kopiju" makes one
// asked for by the user, "Vrati" puts the chosen one in place of the database (after a question,
// with the command line's checks, the database as it was kept as a backup first).
#pragma once

#include <functional>
#include <string>

#include "Tabs.h"

class AppCore;
class QTableWidget;
class QPushButton;

class TBackupsPage : public TTabPage {
    Q_OBJECT
public:
    explicit TBackupsPage(AppCore& core, QWidget* parent = nullptr);
    QTableWidget* Tabela;   // Vrijeme, Velicina, Razlog, Datoteka
    QPushButton* Napravi;   // "Napravi kopiju"
    QPushButton* Vrati;     // "Vrati"
    // The table filled anew from the backup folder.
    void Show();
    void NapraviClick();
    void VratiClick();
    // The chosen row's file ("": none chosen).
    std::string Chosen() const;
    // Runs after the database was replaced: the window opens it again and shows it.
    std::function<void()> Restored;

private:
    AppCore& core_;
};
