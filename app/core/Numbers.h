// Numbers as people type them into workbooks and command lines: a whole text as a number, and
// the shop's decimal comma ("12,5") read as the point it means.
#pragma once

#include <QString>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <optional>
#include <string>

// The text, blanks cut, as a finite number; nullopt when it is not one.
inline std::optional<double> numberIn(const std::string& text) {
    const std::string t = QString::fromStdString(text).trimmed().toStdString();
    double v;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A price as it is shown and journaled: two decimals.
inline std::string money(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

// Whether two prices are the same to the cent.
inline bool samePrice(double a, double b) { return std::llround(a * 100) == std::llround(b * 100); }

// A text with one decimal comma as the number it means (blanks cut); any other text as it is.
inline std::string decimalPoint(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos) return text;
    std::string dotted = text;
    dotted[comma] = '.';
    return numberIn(dotted) ? QString::fromStdString(dotted).trimmed().toStdString() : text;
}
