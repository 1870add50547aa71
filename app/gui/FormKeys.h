// The keys of a form dialog, the same in every one.
#pragma once

#include <vector>

class QDialog;
class QPushButton;
class QWidget;

// Tab goes through `fields` in the order given, then OK and Odustani. Enter in a field moves
// to the next one and in the last one presses OK; Enter on a focused button presses it; Esc is
// Odustani (the dialog is rejected).
void formKeys(QDialog* dialog, std::vector<QWidget*> fields, QPushButton* ok, QPushButton* cancel);
// The same for a page's bound form: Tab through the fields to Sacuvaj and Odustani, Enter on to
// the next field and in the last one Sacuvaj (which saves when there is something to save); the
// page, shown, starts at its first field.
void pageKeys(QWidget* page, std::vector<QWidget*> fields, QPushButton* save, QPushButton* cancel);
