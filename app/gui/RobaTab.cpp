#include "RobaTab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "DM_db_source.h"
#include "DatasetModel.h"
#include "PageParts.h"
#include "Widgets.h"

TRobaTab::TRobaTab(Tdm_db& dm, QWidget* parent) : TTabPage("Roba", parent) {
    RzMenuButton3 = button(this, "RzMenuButton3", "Citanje iz kase");
    ReadMenu = new QMenu(RzMenuButton3);
    RzMenuButton3->setMenu(ReadMenu);
    BitBtn3 = button(this, "BitBtn3", "F5 - Nova roba");
    BitBtn4 = button(this, "BitBtn4", "F6 - Prepravi");
    BitBtn5 = button(this, "BitBtn5", "F7 - Obrisi");
    BitBtn7 = button(this, "BitBtn7", "Uvoz iz Excela");
    BitBtn6 = button(this, "BitBtn6", "Izvoz u Excel");
    RzMenuButton2 = button(this, "RzMenuButton2", "Upis u kasu");
    WriteMenu = new QMenu(RzMenuButton2);
    RzMenuButton2->setMenu(WriteMenu);
    BitBtn9 = button(this, "BitBtn9", "Stampaj listu");
    RzMenuButton1 = button(this, "RzMenuButton1", "Napredno");
    NapredanMenu = new QMenu(RzMenuButton1);
    NapredanMenu->setObjectName("NapredanMenu");
    RzMenuButton1->setMenu(NapredanMenu);

    auto* heading = new QLabel("Trazenje po ", this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    Edit1 = lineEdit(this, "Edit1");
    Edit2 = lineEdit(this, "Edit2");
    Edit2->setMaxLength(32);
    Edit3 = lineEdit(this, "Edit3");
    Edit3->setMaxLength(14);

    DBGrid4 = new DBGrid(this);
    DBGrid4->setObjectName("DBGrid4");
    QFont narrow("Liberation Sans Narrow");
    narrow.setStretch(QFont::Condensed);
    DBGrid4->setFont(narrow);
    DBGrid4->setDatasetModel(new DatasetModel(dm.froba,
                                              {{db::col::Mark, db::col::Mark, 38, Qt::AlignLeft, MarkTip},
                                               {db::col::ArticleCode, "Fisk Sifra", 59, Qt::AlignHCenter, "Sifra artikla u kasi"},
                                               {db::col::Barcode, "Bar Code", 115, Qt::AlignLeft},
                                               {db::col::ArticleName, "Naziv", 184, Qt::AlignLeft},
                                               {db::col::GroupNumber, "Gr", 25, Qt::AlignHCenter, "Grupa artikla"},
                                               {db::col::Rate, "St", 25, Qt::AlignHCenter, "Poreska stopa (0-3)"},
                                               {"StopaIme", "Ime", 25, Qt::AlignLeft, "Oznaka poreske stope (A, E, J, K)"},
                                               {db::col::Price, "Cijena", 68, Qt::AlignRight, {}, GridColumn::Shown::Money},
                                               {db::col::Quantity, "Kolicina", 75, Qt::AlignLeft}},
                                              DBGrid4));
    GridMenu = new QMenu(DBGrid4);
    GridMenu->setObjectName("GridMenu");
    contextMenu(DBGrid4, GridMenu);

    auto* buttons = new QGridLayout;
    QWidget* row[] = {RzMenuButton3, BitBtn3, BitBtn4, BitBtn5, BitBtn7, BitBtn6, RzMenuButton2, BitBtn9, RzMenuButton1};
    for (int i = 0; i < 9; ++i) buttons->addWidget(row[i], i / 5, i % 5);
    auto* search = new QHBoxLayout;
    search->addWidget(heading);
    search->addWidget(new QLabel("Sifra", this));
    search->addWidget(Edit1);
    search->addWidget(new QLabel("Naziv", this));
    search->addWidget(Edit2);
    search->addWidget(new QLabel("Barcode", this));
    search->addWidget(Edit3);
    NotFound = new QLabel("nije pronadjeno", this);
    NotFound->setObjectName("NotFound");
    NotFound->setStyleSheet("color: #b00000");
    // Its place is kept while hidden, so the boxes do not move as the user types.
    QSizePolicy keep = NotFound->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    NotFound->setSizePolicy(keep);
    NotFound->hide();
    search->addWidget(NotFound);
    auto* l = new QVBoxLayout(this);
    l->addLayout(buttons);
    l->addLayout(search);
    l->addWidget(DBGrid4, 1);
}

