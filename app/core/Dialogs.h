// Every modal message, error dialog and text prompt of the program goes through this one
// interface, so that tests and the command-line front end can answer them. Texts are the
// system's own (plain ASCII); a carriage return separates a message from its detail.
#pragma once

#include <optional>
#include <string>

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void ShowError(const std::string& text) = 0;    // error dialog, OK button
    virtual void ShowMessage(const std::string& text) = 0;  // information, OK button
    // Text prompt: the text as typed (UTF-8); nullopt when cancelled.
    virtual std::optional<std::string> InputQuery(const std::string& title, const std::string& prompt,
                                                  const std::string& initial) = 0;
    // A yes/no question; true for yes.
    virtual bool Confirm(const std::string& text) {
        (void)text;
        return false;
    }
    // File dialogs: the chosen path, or nullopt when cancelled.
    virtual std::optional<std::string> SaveFileName(const std::string& filter) {
        (void)filter;
        return std::nullopt;
    }
    virtual std::optional<std::string> OpenFileName(const std::string& filter) {
        (void)filter;
        return std::nullopt;
    }
};
