// Small makers of the named controls every page uses: the object name is the control's own
// name, so tests and the status of the window can find it.
#pragma once

#include <QLineEdit>
#include <QPushButton>

inline QPushButton* button(QWidget* parent, const char* name, const char* caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

inline QLineEdit* lineEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}
