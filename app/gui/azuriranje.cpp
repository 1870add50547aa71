/*
 * Builds modal two-box dialogs, each box a `DBEdit` bound to one field of the given table's
 * current row. OK first runs the optional `Rules` check, then `storeAll` writes both boxes, and
 * the dialog is accepted only when both succeed; errors go through `Dialogs`. `FormShow` reloads
 * the boxes from the row before each showing. The operator dialog hides its second box behind a
 * show toggle and checks passwords, and the group dialog checks the rate.
 */
#include "LocalRows.h"
#include "azuriranje.h"

#include <algorithm>

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "DBEdit.h"
#include "Dataset.h"
#include "ByteText.h"
#include "Dialogs.h"
#include "FormKeys.h"

TRowDialog::TRowDialog(const char* objectName, const char* caption, db::Table& table, const char* label1,
                       const char* field1, const char* label2, const char* field2, Dialogs& dialogs,
                       std::function<CodePage()> codePage, QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(caption);
    // The frame shows a title but no system buttons, so the dialog is left through its own
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    DBEdit1 = new DBEdit(table, field1, codePage, this);
    DBEdit1->setObjectName("DBEdit1");
    DBEdit2 = new DBEdit(table, field2, codePage, this);
    DBEdit2->setObjectName("DBEdit2");
    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OK");
    Odustani = new QPushButton("Odustani", this);
    Odustani->setObjectName("Odustani");
    auto* form = new QFormLayout;
    form->addRow(label1, DBEdit1);
    form->addRow(label2, DBEdit2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(Odustani);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addLayout(buttons);
    // Called after both rows are laid out so that `sizeHint` covers them. A subclass that adds
    // rows has to call it again.
    fixSize();
    // `dialogs` is captured by reference, so it must outlive this dialog. A non-empty `Rules`
    // result is shown as an error and keeps the dialog open with nothing stored.
    connect(OKButton, &QPushButton::clicked, this, [this, &dialogs] {
        if (Rules) {
            if (const std::string problem = Rules(); !problem.empty()) {
                dialogs.ShowError(problem);
                return;
            }
        }
        // The dialog is accepted only when `storeAll` reports that both boxes were stored. Its
        // errors are shown the same way as rule errors.
        if (storeAll({DBEdit1, DBEdit2}, [&dialogs](const std::string& m) { dialogs.ShowError(m); })) accept();
    });
    formKeys(this, {DBEdit1, DBEdit2}, OKButton, Odustani);
}

void TRowDialog::fixSize() {
    // As wide as its title needs too: a window manager cuts a title wider than the window.
    QSize size = sizeHint();
    constexpr int FrameButtons = 120;  // the title bar's buttons and margins
    // Example: a size hint 200 wide with a title 250 wide gives 250 + 120 = 370, so the width
    // becomes 370.
    size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(windowTitle()) + FrameButtons));
    setFixedSize(size);
}

void TRowDialog::FormShow() {
    // Both boxes are reloaded at each showing, so they show the row that is current now rather
    // than the one current when the dialog was built.
    DBEdit1->Reload();
    DBEdit2->Reload();
    DBEdit1->setFocus();
}

TAzuOperater::TAzuOperater(db::Table& operators, Dialogs& dialogs, std::function<CodePage()> codePage,
                           QWidget* parent)
    : TRowDialog("AzuOperater", "Azuriranje podataka o operaterima", operators, "Naziv operatera",
                 db::col::OperatorName, "Lozinka", db::col::OperatorPassword, dialogs, std::move(codePage), parent) {
    // The password is not for whoever looks over the shoulder: shown only on request.
    DBEdit2->setEchoMode(QLineEdit::Password);
    Prikazi = new QCheckBox("Prikazi", this);
    Prikazi->setObjectName("Prikazi");
    connect(Prikazi, &QCheckBox::toggled, this,
            [this](bool on) { DBEdit2->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    // Finds the form layout made by the base constructor and puts the toggle on its own row under
    // the password.
    if (auto* form = findChild<QFormLayout*>()) form->addRow(QString(), Prikazi);
    QWidget::setTabOrder(DBEdit2, Prikazi);  // beside the password, before the buttons
    QWidget::setTabOrder(Prikazi, OKButton);
    // The password is trimmed before it is checked, and this replaces the base class's empty
    // `Rules`.
    Rules = [this] { return LocalRows::OperatorPasswordProblem(DBEdit2->text().trimmed().toStdString()); };
    // Fixed again, because the added row changed the size hint.
    fixSize();
}

void TAzuOperater::FormShow() {
    // Unchecking fires `toggled` when the box was checked, which hides the password again before
    // the row's values are loaded.
    Prikazi->setChecked(false);
    TRowDialog::FormShow();
}

TAzuGrupa::TAzuGrupa(db::Table& groups, Dialogs& dialogs, std::function<CodePage()> codePage, QWidget* parent)
    : TRowDialog("AzuGrupa", "Azuriranje podataka o grupama", groups, "Naziv", db::col::GroupName, "Stopa",
                 db::col::GroupRate, dialogs, std::move(codePage), parent) {
    // The register has four rates, 0..3: as the command line's set-group, no other value.
    Rules = [this] { return LocalRows::GroupRateProblem(DBEdit2->text().trimmed().toStdString()); };
}
