/*
 * Each page is built with its name set as its Qt object name.
 */
#include "Tabs.h"

TTabPage::TTabPage(const char* name, QWidget* parent) : QWidget(parent) { setObjectName(name); }
