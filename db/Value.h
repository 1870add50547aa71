// A field value as the database layer hands it around: null, a whole number, a float or
// a text of single bytes (never converted: the bytes are the shop's code page).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace db {

// Every failure of the database layer carries the database's own message text.
struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
    DbError(const std::string& what, bool io) : std::runtime_error(what), ioError(io) {}
    // The database file could not be read or written (a full disk, a read-only folder): no
    // later statement will fare better, unlike a row the table refuses.
    bool ioError = false;
    // Another program has the database file open (the engine's lock refused us): waiting for
    // it to close is the remedy, not replacing the file.
    bool inUse = false;
};

// A row that another program (on a shared database) changed or deleted after this one read it:
// the change made here was not stored, so it cannot overwrite theirs unseen.
struct RowChanged : DbError {
    RowChanged() : DbError("Record not found or changed by another user") {}
};

// Whether the engine's message says another transaction was writing the same row at that moment
// (a concurrent update, a lock conflict or time-out, a row it erased): a conflict, not a fault.
inline bool isWriteConflict(const std::string& engineText) {
    for (const char* word : {"concurrent", "deadlock", "lock time-out", "lock conflict", "erased record"})
        if (engineText.find(word) != std::string::npos) return true;
    return false;
}

class Value {
public:
    enum class Kind { Null, Int, Float, Text };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(int v) : v_(int64_t{v}) {}
    Value(int64_t v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(const char* v) : v_(std::string(v)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Null reads as "" / 0. A number reads as text in its shortest exact decimal form
    // (12.5, 1, 99.99). A text that is not a number throws DbError on asFloat / asInt.
    std::string asString() const;
    double asFloat() const;
    int64_t asInt() const;  // floats are rounded to the nearest, halves to even

    const std::string& text() const { return std::get<std::string>(v_); }

    // Order as the database sorts ascending: nulls first, numbers by value, texts by their
    // bytes with trailing blanks not counting.
    static int compare(const Value& a, const Value& b);
    friend bool operator==(const Value& a, const Value& b) { return compare(a, b) == 0; }

private:
    std::variant<std::monostate, int64_t, double, std::string> v_;
};

// Shortest decimal text that reads back as exactly the same double.
std::string formatFloat(double v);

}  // namespace db
