// The program's dialogs as a person sees them: modal message boxes, prompts and file choosers.
#pragma once

#include "Dialogs.h"

class QWidget;

// The real dialogs, modal over `parent`.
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

private:
    QWidget* parent_;
};
