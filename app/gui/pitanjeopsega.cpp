/*
 * Builds the modal range dialog for the article read. One radio button picks a range of codes with
 * from/to boxes, which start at 1 and 100, and the other picks all articles. OK only accepts the
 * dialog. The caller reads the radio buttons and boxes afterwards, and because the dialog is kept
 * between uses, they show whatever was left in them last time.
 */
#include "pitanjeopsega.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "FormKeys.h"

Topseg::Topseg(QWidget* parent) : QDialog(parent) {
    setObjectName("opseg");
    setWindowTitle("Kolicina citanja podataka");
    setModal(true);
    auto* text = new QLabel(
        "Odredite opseg citanja iz kase. U slucaju velike kolicine podataka operacija citanja moze "
        "potrajati",
        this);
    text->setWordWrap(true);
    RadioButton1 = new QRadioButton("Ocitaj opseg roba", this);
    RadioButton1->setObjectName("RadioButton1");
    // A range is the default choice. Both radio buttons share this dialog as their parent, which
    // makes them exclusive even though they sit in different layouts.
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton("Ocitaj apsolutno sve robe", this);
    RadioButton2->setObjectName("RadioButton2");
    Edit1 = new QLineEdit("1", this);
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit("100", this);
    Edit2->setObjectName("Edit2");
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OK");
    Odustani = new QPushButton("Odustani", this);
    Odustani->setObjectName("Odustani");
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    // The control list follows the on-screen order: the range button, its two boxes, then the
    // "all" button.
    formKeys(this, {RadioButton1, Edit1, Edit2, RadioButton2}, OKButton, Odustani);

    auto* range = new QHBoxLayout;
    range->addWidget(RadioButton1);
    range->addWidget(Edit1);
    range->addWidget(new QLabel("do", this));
    range->addWidget(Edit2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(Odustani);
    auto* l = new QVBoxLayout(this);
    l->addWidget(text);
    l->addLayout(range);
    l->addWidget(RadioButton2);
    l->addLayout(buttons);
}
