#include "FormKeys.h"

#include "Tabs.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

namespace {

bool unchosenChoice(const QWidget* w) {
    const auto* r = qobject_cast<const QRadioButton*>(w);
    return r && !r->isChecked();
}

class EnterMovesOn : public QObject {
public:
    EnterMovesOn(QObject* owner, std::vector<QWidget*> fields, QPushButton* ok)
        : QObject(owner), fields_(std::move(fields)), ok_(ok) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
        auto it = std::find(fields_.begin(), fields_.end(), o);
        if (it == fields_.end()) return false;
        // The next field a person can type in; none left: the form is done.
        // An unchosen radio button is a choice, not a field to fill: it is passed over.
        for (++it; it != fields_.end(); ++it)
            if ((*it)->isEnabled() && (*it)->isVisibleTo(ok_->window()) && !unchosenChoice(*it)) {
                (*it)->setFocus(Qt::TabFocusReason);
                return true;
            }
        ok_->click();
        return true;
    }

private:
    std::vector<QWidget*> fields_;
    QPushButton* ok_;
};


// Tab through `fields`, then `ok` and `cancel`; Enter moves on, in the last field presses `ok`.
void chainKeys(QObject* owner, const std::vector<QWidget*>& fields, QPushButton* ok, QPushButton* cancel) {
    QWidget* previous = nullptr;
    for (QWidget* w : fields) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
    for (QPushButton* b : {ok, cancel}) {
        if (previous) QWidget::setTabOrder(previous, b);
        previous = b;
        // A button presses on Enter only when it has the focus; in a field Enter is ours.
        b->setAutoDefault(true);
        b->setDefault(false);
    }
    auto* keys = new EnterMovesOn(owner, fields, ok);
    for (QWidget* w : fields) w->installEventFilter(keys);
}

}  // namespace

void formKeys(QDialog* dialog, std::vector<QWidget*> fields, QPushButton* ok, QPushButton* cancel) {
    chainKeys(dialog, fields, ok, cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

void pageKeys(QWidget* page, std::vector<QWidget*> fields, QPushButton* save, QPushButton* cancel) {
    // Shown, the page starts at its first field: typing fills it, Tab goes on to Sacuvaj.
    if (auto* p = qobject_cast<TTabPage*>(page); p && !fields.empty()) p->FirstField = fields.front();
    chainKeys(page, fields, save, cancel);
}
