// The base of the main window's pages: each page owns its widgets (named as the program has
// always named them, also as Qt object names) and its commands; the window shows the pages and
// runs what a page says happens when it is shown, when it is left, and on F5, F6 and F7.
#pragma once

#include <QWidget>
#include <functional>

class TTabPage : public QWidget {
    Q_OBJECT
public:
    TTabPage(const char* name, QWidget* parent = nullptr);
    // What runs when the page is shown, and when another page replaces it.
    std::function<void()> Enter, Leave;
    // F5 new, F6 edit, F7 mark for deletion, on a page with a table of rows.
    std::function<void()> NewRow, EditRow, DeleteRow;
    // Where the keyboard starts when the page is shown (none: where it was).
    QWidget* FirstField = nullptr;
};
