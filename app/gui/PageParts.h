// What the pages share in building themselves: a row of buttons, a grid's menu, the save and
// cancel buttons of a bound form, and a row dialog run for a local command.
#pragma once

#include <QString>

#include "CodePage.h"
#include "Registers.h"
#include <functional>
#include <initializer_list>

class DBGrid;
class QHBoxLayout;
class QMenu;
class QPushButton;
class QWidget;
class TRowDialog;
namespace db {
class Table;
}

// The mark column's title, explained.
extern const QString MarkTip;

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> widgets);
// A grid's menu opens where it was asked for.
void contextMenu(DBGrid* grid, QMenu* menu);
// "Sacuvaj" and "Odustani" of a bound form only while its row is being edited.
void enableWhileEditing(db::Table& t, QPushButton* save, QPushButton* cancel);
// A register as the choosers show it: "N - NAME" ("iz podesavanja" for the settings' own).
QString registerCaption(const RegisterInfo& r, CodePage cp);
// A row dialog run for a local command: true when the user accepted it.
std::function<bool()> rowDialog(TRowDialog& d);
