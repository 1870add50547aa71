// What the device fuzz targets share: one embedded database in a temporary folder for the
// whole run (the answer handlers store what they read), and a host that swallows log lines.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <string>

#include "DM_db_source.h"
#include "HostWindow.h"

class FuzzHost : public THostWindow {
public:
    int CodePageIndex() const override { return codePage; }
    void AddLog(const std::string&) override {}
    int codePage = 0;
};

// The database every input of one fuzzing run writes into.
inline Tdm_db& fuzzDatabase() {
    static Tdm_db* dm = [] {
        std::string dir = "/tmp/tarvela-fuzz-XXXXXX";
        if (!mkdtemp(dir.data())) abort();
        auto* d = new Tdm_db;  // lives for the run: the engine stays up between inputs
        d->DatabaseName = dir + "/" + Tdm_db::FileName;
        d->Open();
        d->froba.open();
        return d;
    }();
    return *dm;
}

// Reads the input front to back; past its end every value is 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
    size_t left() const { return static_cast<size_t>(end_ - p_); }
    const uint8_t* take(size_t n) {
        const uint8_t* at = p_;
        p_ += n < left() ? n : left();
        return at;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};
