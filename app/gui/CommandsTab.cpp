/*
 * Builds the "Komande" page: the PronadjiKasu button above a note; no click handler is connected
 * here, so the page's owner must connect it.
 */
#include "CommandsTab.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "PageParts.h"
#include "Widgets.h"

TCommandsTab::TCommandsTab(QWidget* parent) : TTabPage("Komande", parent) {
    PronadjiKasu = button(this, "PronadjiKasu", "Pronadji kasu");
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttonRow({PronadjiKasu}));
    l->addWidget(new QLabel("Trazi kasu na svim portovima, brzinama 57600 i 9600, za svaki tip uredjaja.", this));
    l->addStretch();
}
