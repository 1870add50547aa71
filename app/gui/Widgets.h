// Small makers of the named controls every page uses: the object name is the control's own
// name, so tests and the status of the window can find it.
#pragma once

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>

inline QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Enter presses the button that has the focus, on a page as in a dialog.
    b->setAutoDefault(true);
    return b;
}

inline QLineEdit* lineEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// A table of results to read, not edit: whole rows chosen, one line of text a row as in the
// article grid, the last column taking the width left, Tab leaving the table.
inline QTableWidget* resultTable(QWidget* parent, const char* name, const QStringList& columns) {
    auto* t = new QTableWidget(parent);
    t->setObjectName(name);
    t->setColumnCount(static_cast<int>(columns.size()));
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setTabKeyNavigation(false);
    return t;
}

// A result table's columns as wide as what they hold, column `fill` (-1: the last) taking the
// rest of the table's width. (Fitted to their contents, the columns would leave the last one
// narrow: a stretched last section loses its stretch when it is fitted.)
inline void fitColumns(QTableWidget* t, int fill = -1) {
    QHeaderView* h = t->horizontalHeader();
    h->setStretchLastSection(false);
    if (fill < 0) fill = t->columnCount() - 1;
    for (int c = 0; c < t->columnCount(); ++c)
        h->setSectionResizeMode(c, c == fill ? QHeaderView::Stretch : QHeaderView::Interactive);
    t->resizeColumnsToContents();
}
