/*
 * Helpers shared by the tab pages: a button row with trailing stretch, a grid's right-click menu,
 * Sacuvaj and Odustani enabled by a table's state, a row-dialog callback and a register caption.
 * enableWhileEditing ties its table subscription to the save button's life, so the table must
 * outlive that button.
 */
#include "PageParts.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

#include "DatasetModel.h"
#include "DM_db_source.h"
#include "azuriranje.h"

const QString MarkTip = "Oznaka: NOV nova, PRO promijenjena, OBR za brisanje, OCI ocitana iz kase ili potvrdjena u kasi";

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> widgets) {
    auto* l = new QHBoxLayout;
    for (QWidget* w : widgets) l->addWidget(w);
    l->addStretch();
    return l;
}

// The position comes in viewport coordinates and is mapped to the screen before the menu opens
// there.
void contextMenu(DBGrid* grid, QMenu* menu) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, grid,
                     [grid, menu](const QPoint& p) { menu->exec(grid->viewport()->mapToGlobal(p)); });
}

void enableWhileEditing(db::Table& t, QPushButton* save, QPushButton* cancel) {
    auto state = [&t, save, cancel] {
        bool editing = t.state() == db::DatasetState::Edit || t.state() == db::DatasetState::Insert;
        save->setEnabled(editing);
        cancel->setEnabled(editing);
    };
    // Only StateChanged events touch the buttons; the id is kept to unsubscribe.
    const int id = t.subscribe([state](db::Dataset::Event e) {
        if (e == db::Dataset::Event::StateChanged) state();
    });
    // The table outlives the page: it stops telling the buttons once they are gone.
    QObject::connect(save, &QObject::destroyed, [&t, id] { t.unsubscribe(id); });
    state();
}

// The callback keeps a reference to the dialog, which must outlive it.
std::function<bool()> rowDialog(TRowDialog& d) {
    return [&d] {
        d.FormShow();
        return d.exec() == QDialog::Accepted;
    };
}

QString registerCaption(const RegisterInfo& r, CodePage cp) {
    // A register with no name shows where it came from, e.g. "2 - iz podesavanja".
    return QString::number(r.number) + " - " + (r.name.empty() ? QString("iz podesavanja") : displayText(r.name, cp));
}
