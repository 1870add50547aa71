/*
 * Builds the connection bar: the device model radio group, port and speed boxes, the two ID fields
 * and the connect button, and moves their values to and from Settings. The port list keeps a fixed
 * order: nine COM entries, then found serial ports and typed addresses, then one entry per
 * PortScheme at the end; firstSchemeEntry, Addresses, selectPort, Read and ComboBox1Select all
 * depend on it. Choosing a scheme entry asks for an address and inserts it before the scheme
 * entries, with lastPort_ restoring the earlier choice if the address is refused. Every edit of
 * the fields emits changed.
 */
#include "ConnectBar.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "AppCore.h"
#include "PortList.h"
#include "PortSchemes.h"
#include "Registry.h"
#include "Widgets.h"

namespace {
// Index i of the list is "COM i+1", so indexes 0 to 8 are COM 1 to COM 9.
constexpr int ComPorts = 9;
// The port list's entry that asks for an address of `scheme` (the first scheme's, the network
// address, as the list always named it).
QString schemeEntry(const PortScheme& scheme) {
    // Compared by address, so only the very first element of PortSchemes() gets the plain caption.
    if (&scheme == &PortSchemes().front()) return "Mrezna adresa...";
    return QString("Mrezna adresa %1...").arg(scheme.pattern);
}
}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* l = new QHBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], this);
        // Each button's id is its item's index, which ItemIndex and setItemIndex use.
        group_->addButton(r, i);
        l->addWidget(r);
    }
    // Only the button turned on emits, so one switch, which also turns the old button off, emits
    // changed once.
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) emit changed();
    });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

// An id without a button clears the check instead; exclusivity is lifted around it, since an
// exclusive group keeps its checked button on. ItemIndex then returns -1.
void TRadioGroup::setItemIndex(int i) {
    if (QAbstractButton* b = group_->button(i)) {
        b->setChecked(true);
    } else if (QAbstractButton* c = group_->checkedButton()) {
        group_->setExclusive(false);
        c->setChecked(false);
        group_->setExclusive(true);
    }
}

TConnectBar::TConnectBar(AppCore& core, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), core_(core), dialogs_(dialogs) {
    QStringList models;
    // The model order fixes the radio ids, which Settings keeps as TipUredjajaIndex.
    for (const device::ModelRow& row : device::Models()) models << row.caption;
    TipKase = new TRadioGroup(" Tip uredjaja ", models, this);
    TipKase->setObjectName("TipKase");
    TipKase->setItemIndex(0);

    auto* portBox = new QGroupBox(" Com Port ", this);
    ComboBox1 = new QComboBox(portBox);
    ComboBox1->setObjectName("ComboBox1");
    fillPortList();
    {
        // The closed box as wide as the port chosen shows (an address whole, "tcp://..."), from
        // the width of "COM 9" up to a limit that leaves the connect group its room; a longer
        // device name shows whole in the open list and as the box's tip.
        QComboBox shortest;
        shortest.addItem("COM 9");
        // padding is the box's width less the advance of "COM 9", i.e. frame, arrow and margins,
        // added to any text's advance.
        const int narrow = shortest.sizeHint().width(), padding = narrow - shortest.fontMetrics().horizontalAdvance("COM 9");
        auto fit = [this, narrow, padding](const QString& text) {
            // E.g. a text 180 px wide with padding 30 gives 210; short texts stop at the width of
            // "COM 9", long ones at 300.
            ComboBox1->setFixedWidth(std::clamp(ComboBox1->fontMetrics().horizontalAdvance(text) + padding, narrow, 300));
            ComboBox1->setToolTip(text);
        };
        connect(ComboBox1, &QComboBox::currentTextChanged, this, fit);
        fit("COM 9");
    }
    ComboBox1->setCurrentIndex(0);
    ComboBox2 = new QComboBox(portBox);
    ComboBox2->setObjectName("ComboBox2");
    ComboBox2->addItems({"9600", "57600"});
    // Index 1 makes 57600 the default speed.
    ComboBox2->setCurrentIndex(1);
    auto* portLayout = new QHBoxLayout(portBox);
    portLayout->addWidget(ComboBox1);
    portLayout->addWidget(new QLabel("Speed", portBox));
    portLayout->addWidget(ComboBox2);

    auto* linkBox = new QGroupBox(" Povezivanje ", this);
    Edit7 = lineEdit(linkBox, "Edit7");
    Edit7->setText("4071938265530817");
    Edit4 = lineEdit(linkBox, "Edit4");
    Edit4->setText("000020");
    // Wide enough for their whole values: 16 and 6 characters.
    Edit7->setMinimumWidth(Edit7->fontMetrics().horizontalAdvance(QString(17, QLatin1Char('0'))) + 12);
    Edit4->setMinimumWidth(Edit4->fontMetrics().horizontalAdvance(QString(7, QLatin1Char('0'))) + 12);
    // ... and no wider: six digits in a box the window's width.
    Edit4->setMaximumWidth(Edit4->minimumWidth());
    // Edit7 may grow to its own minimum plus Edit4's, no further.
    Edit7->setMaximumWidth(Edit7->minimumWidth() + Edit4->minimumWidth());
    BitBtn1 = button(linkBox, "BitBtn1", "Povezi se");
    auto* linkLayout = new QHBoxLayout(linkBox);
    linkLayout->addWidget(new QLabel("IBSA", linkBox));
    linkLayout->addWidget(Edit7);
    linkLayout->addWidget(new QLabel("IBFK", linkBox));
    linkLayout->addWidget(Edit4);
    linkLayout->addWidget(BitBtn1);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(TipKase);
    l->addWidget(portBox);
    l->addWidget(linkBox, 1);

    connect(BitBtn1, &QPushButton::clicked, this, &TConnectBar::BitBtn1Click);
    // activated fires only on the user's choice, not on setCurrentIndex, so selectPort and Show
    // never start the address query.
    connect(ComboBox1, &QComboBox::activated, this, &TConnectBar::ComboBox1Select);
    connect(TipKase, &TRadioGroup::changed, this, &TConnectBar::changed);
    // currentIndexChanged also fires on changes made in code, so Show emits changed too.
    for (QComboBox* box : {ComboBox1, ComboBox2}) connect(box, &QComboBox::currentIndexChanged, this, &TConnectBar::changed);
    for (QLineEdit* box : {Edit4, Edit7}) connect(box, &QLineEdit::textChanged, this, &TConnectBar::changed);
}

void TConnectBar::fillPortList() {
    for (int i = 1; i <= ComPorts; ++i) ComboBox1->addItem(QString("COM %1").arg(i));
    for (const FoundPort& p : SerialPortsFound())
        ComboBox1->addItem(QString::fromStdString(p.name), QString::fromStdString(p.description));
    for (const PortScheme& scheme : PortSchemes()) ComboBox1->addItem(schemeEntry(scheme));
    // The open list is widened to its longest entry plus room, so long device names show whole.
    fitPortListView();
}

void TConnectBar::fitPortListView() {
    ComboBox1->view()->setMinimumWidth(ComboBox1->view()->sizeHintForColumn(0) + 24);
}

// E.g. 9 COM entries, 2 found ports and 3 schemes make 14 items, and the first scheme entry is 11.
int TConnectBar::firstSchemeEntry() const { return ComboBox1->count() - static_cast<int>(PortSchemes().size()); }

std::vector<std::string> TConnectBar::Addresses() const {
    std::vector<std::string> addresses;
    // Only the entries between the COM ports and the schemes are scanned; IsNetworkPort leaves the
    // found serial ports out.
    for (int i = ComPorts; i < firstSchemeEntry(); ++i)
        if (IsNetworkPort(ComboBox1->itemText(i).toStdString())) addresses.push_back(ComboBox1->itemText(i).toStdString());
    return addresses;
}

void TConnectBar::selectPort(const std::string& name) {
    int i = -1;
    // "COM1" to "COM9" without a space map straight to indexes 0 to 8, e.g. "COM3" to 2; any other
    // name is looked up by its text.
    if (name.size() == 4 && name.rfind("COM", 0) == 0 && name[3] >= '1' && name[3] <= '9') i = name[3] - '1';
    else i = ComboBox1->findText(QString::fromStdString(name));
    // A name not in the list, or matching a scheme entry's caption, is inserted just before the
    // scheme entries.
    if (i < 0 || i >= firstSchemeEntry()) {
        i = firstSchemeEntry();
        ComboBox1->insertItem(i, QString::fromStdString(name));
        fitPortListView();
    }
    ComboBox1->setCurrentIndex(i);
    lastPort_ = i;
}

void TConnectBar::ComboBox1Select() {
    // A negative entry means an ordinary port was picked; it becomes the fallback.
    const int entry = ComboBox1->currentIndex() - firstSchemeEntry();
    if (entry < 0) {
        lastPort_ = ComboBox1->currentIndex();
        return;
    }
    const PortScheme& scheme = PortSchemes()[static_cast<size_t>(entry)];
    auto address = dialogs_.InputQuery("Mrezna adresa", std::string("Adresa kase ili serijskog servera (") + scheme.pattern + ")",
                                       scheme.prefix);
    // Accepted only if some scheme recognises the address and it holds more than that scheme's
    // prefix, so the offered prefix alone is refused.
    if (address && SchemeOf(*address) && address->size() > std::strlen(SchemeOf(*address)->prefix)) {
        selectPort(*address);
    } else {
        // A cancelled query returns no address and shows nothing; a wrong one is reported; both
        // return to lastPort_.
        if (address) dialogs_.ShowError(std::string("Mrezna adresa se pise ") + scheme.pattern);
        ComboBox1->setCurrentIndex(lastPort_);
    }
}

void TConnectBar::Read(Settings& s) const {
    const int port = ComboBox1->currentIndex();
    // A COM entry is kept by index with Port empty; any other port by name with ComPortIndex -1; a
    // scheme entry keeps neither.
    s.ComPortIndex = port < ComPorts ? port : -1;
    s.Port = port >= ComPorts && port < firstSchemeEntry() ? latin1Bytes(ComboBox1->currentText()) : std::string();
    s.SpeedIndex = ComboBox2->currentIndex();
    s.TipUredjajaIndex = TipKase->ItemIndex();
    s.IBFK = latin1Bytes(Edit4->text());
    s.IBSA = latin1Bytes(Edit7->text());
}

void TConnectBar::Show(const Settings& s) {
    // An index out of range clears the box (-1) instead of picking another entry.
    auto pick = [](QComboBox* c, int i, int count) { c->setCurrentIndex(i >= 0 && i < count ? i : -1); };
    // An empty Port means a COM entry by index; otherwise selectPort finds or inserts the name.
    if (s.Port.empty()) pick(ComboBox1, s.ComPortIndex, ComPorts);
    else selectPort(s.Port);
    // max(0, ...) makes COM 1 the fallback when the box was cleared.
    lastPort_ = std::max(0, ComboBox1->currentIndex());
    pick(ComboBox2, s.SpeedIndex, ComboBox2->count());
    const int lastModel = static_cast<int>(device::Models().size()) - 1;
    // An index past the last model is clamped to it; a negative one clears the radio group through
    // setItemIndex.
    TipKase->setItemIndex(s.TipUredjajaIndex > lastModel ? lastModel : s.TipUredjajaIndex);
    Edit4->setText(QString::fromLatin1(s.IBFK.c_str()));
    Edit7->setText(QString::fromLatin1(s.IBSA.c_str()));
}

void TConnectBar::showLinkState() {
    BitBtn1->setText(core_.Connected ? "Odspoji se" : "Povezi se");
    // The model cannot be changed while connected.
    TipKase->setEnabled(!core_.Connected);
}

void TConnectBar::BitBtn1Click() {
    // ConnectOrDisconnect connects or disconnects; the caption and the model group follow its
    // outcome.
    switch (core_.Devices().ConnectOrDisconnect()) {
        case DeviceCommands::LinkChange::Connected:
            BitBtn1->setText("Odspoji se");
            TipKase->setEnabled(false);
            break;
        case DeviceCommands::LinkChange::NoAnswer:
        // No answer or another register leaves the model group as it was.
        case DeviceCommands::LinkChange::OtherRegister: BitBtn1->setText("Spoji se"); break;
        case DeviceCommands::LinkChange::Disconnected:
            core_.Log("Veza s kasom " + std::to_string(core_.registerNumber) + " prekinuta");
            BitBtn1->setText("Povezi se");
            TipKase->setEnabled(true);
            break;
        case DeviceCommands::LinkChange::None:
        // None and Busy change nothing on the bar.
        case DeviceCommands::LinkChange::Busy: break;
    }
}

