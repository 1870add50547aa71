// The program's dialogs as a person sees them: modal message boxes, prompts and file choosers.
#pragma once

#include <string>

#include "Dialogs.h"

class QString;

class QWidget;

// Qt's own texts (Yes and No, the file dialogs) in the shop's language; false when the system
// has no translation for them.
bool LoadShopLanguage();

// The real dialogs, modal over `parent`. File dialogs start in the folder last used (kept in
// the user's desktop settings), else in `StartFolder` (the data folder), never in the
// program's own folder, which an installed program's user cannot write.
class WidgetDialogs : public Dialogs {
public:
    explicit WidgetDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void ShowError(const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    std::optional<std::string> InputQuery(const std::string& title, const std::string& prompt,
                                          const std::string& initial) override;
    bool Confirm(const std::string& text) override;
    std::optional<std::string> SaveFileName(const std::string& filter) override;
    std::optional<std::string> OpenFileName(const std::string& filter) override;

    std::string StartFolder;

private:
    QString folderToStart() const;
    void remember(const QString& file) const;
    QWidget* parent_;
};
