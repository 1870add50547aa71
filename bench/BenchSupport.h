// What a benchmark's core needs from a face that nobody watches: progress that never stops, and
// dialogs that agree and say errors on standard error.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "Dialogs.h"
#include "Progress.h"

class Silent : public Progress {
public:
    void Start(int) override {}
    bool Step() override { return true; }
    void End() override {}
};

class Quiet : public Dialogs {
public:
    void ShowError(const std::string& t) override { std::fprintf(stderr, "error: %s\n", t.c_str()); }
    void ShowMessage(const std::string&) override {}
    bool Confirm(const std::string&) override { return true; }
    std::optional<std::string> InputQuery(const std::string&, const std::string&, const std::string& v) override { return v; }
    std::optional<std::string> SaveFileName(const std::string&) override { return std::nullopt; }
    std::optional<std::string> OpenFileName(const std::string&) override { return std::nullopt; }
};
