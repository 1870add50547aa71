/*
 * Converts the variant held by Value between its kinds and orders two values. Numbers read from
 * text must fill that text entirely, and floats print in plain decimal. asInt and compare build on
 * asFloat, which builds on parseFloat, so a text that is not a number surfaces as DbError, except
 * where compare catches it and compares texts instead.
 */
#include "Value.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace db {

std::string formatFloat(double v) {
    // The shortest text that reads back as the same number, never in exponent form: people
    // read and type these (a price of 100000, a bar code kept as a number).
    char buf[512];  // room for the longest fixed form of a double
    // Gives the shortest round-trip digits in fixed notation: 100000.0 gives "100000" and 0.1
    // gives "0.1".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    // Should the fixed form not fit the buffer, the shortest general form is used instead, and
    // that may carry an exponent.
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

// Cuts spaces and tabs from both ends; a text of only those gives an empty view.
std::string_view trimmed(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Accepts one leading plus sign, which from_chars refuses, and demands that every remaining byte
// belong to the number. So " +12.5 " gives 12.5, while "12,5" stops at the comma and throws, as do
// "", "+" and "++1".
double parseFloat(const std::string& text) {
    auto s = trimmed(text);
    double d = 0;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw DbError("'" + text + "' is not a valid floating point value");
    return d;
}

// Only spaces count as trailing blanks: "AB  " and "AB" compare equal, but a trailing tab still
// counts.
std::string_view withoutTrailingBlanks(const std::string& s) {
    auto e = s.find_last_not_of(' ');
    return std::string_view(s).substr(0, e == std::string::npos ? 0 : e + 1);
}

}  // namespace

std::string Value::asString() const {
    switch (kind()) {
        case Kind::Null: return {};
        case Kind::Int: return std::to_string(std::get<int64_t>(v_));
        case Kind::Float: return formatFloat(std::get<double>(v_));
        case Kind::Text: return std::get<std::string>(v_);
    }
    return {};
}

double Value::asFloat() const {
    switch (kind()) {
        case Kind::Null: return 0;
        case Kind::Int: return static_cast<double>(std::get<int64_t>(v_));
        case Kind::Float: return std::get<double>(v_);
        case Kind::Text: return parseFloat(std::get<std::string>(v_));
    }
    return 0;
}

int64_t Value::asInt() const {
    if (kind() == Kind::Int) return std::get<int64_t>(v_);
    if (kind() == Kind::Null) return 0;
    // Floats and texts go through asFloat. So "12.6" gives 13 and 2.5 gives 2 under the default
    // rounding mode, and a text that is not a number throws there.
    double d = asFloat();
    // The bound keeps the cast inside int64's range of about ±9.22e18.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        throw DbError("'" + asString() + "' is not a valid integer value");
    return static_cast<int64_t>(std::nearbyint(d));
}

int Value::compare(const Value& a, const Value& b) {
    // With exactly one null, the null side is smaller (-1 when a is null); two nulls are equal.
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    if (a.kind() == Kind::Text && b.kind() == Kind::Text) {
        int c = withoutTrailingBlanks(a.text()).compare(withoutTrailingBlanks(b.text()));
        return (c > 0) - (c < 0);
    }
    // Two integers compare exactly, not through double, where values above 2^53 would lose digits.
    if (a.kind() == Kind::Int && b.kind() == Kind::Int) {
        auto x = std::get<int64_t>(a.v_), y = std::get<int64_t>(b.v_);
        return (x > y) - (x < y);
    }
    if (a.kind() == Kind::Text || b.kind() == Kind::Text) {
        // A text against a number: compare as numbers when the text is one, else as texts.
        try {
            double x = a.asFloat(), y = b.asFloat();
            return (x > y) - (x < y);
        } catch (const DbError&) {
            // The fallback compares the asString forms by bytes, so "abc" against 5 orders after
            // "5".
            int c = a.asString().compare(b.asString());
            return (c > 0) - (c < 0);
        }
    }
    // Any mix of Int and Float compares as doubles.
    double x = a.asFloat(), y = b.asFloat();
    return (x > y) - (x < y);
}

}  // namespace db
