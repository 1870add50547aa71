// The local tables, their columns, widths and indexes: the one description from which a new
// database file is built and with which the table objects read, write and order their rows.
#pragma once

#include <string>
#include <vector>

namespace db {

class Connection;

enum class ColumnType { Float, Integer, Text };

struct ColumnDef {
    std::string name;
    ColumnType type;
    int width;  // characters (= bytes) of a text column, 0 otherwise
    bool required;
    // A column a table of an earlier version lacks: opening such a database adds it (empty).
    bool addedLater = false;
};

struct IndexDef {
    std::string name;
    std::vector<std::string> columns;
    bool unique;
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;
    std::vector<IndexDef> indexes;
    bool primaryKeyConstraint = false;  // first index is a PRIMARY KEY constraint, not a plain index
    // A table a database made by an earlier version lacks: opening such a database adds it.
    bool addedLater = false;
    // The columns that identify a row (the first unique index); empty when none does.
    std::vector<std::string> keyColumns() const;
    const ColumnDef* column(const std::string& name) const;  // case-insensitive; null if none
    const IndexDef* index(const std::string& name) const;    // case-insensitive; null if none
};

// The columns the program names in its code, one spelling each.
namespace col {
inline constexpr const char* ArticleCode = "F_SIFRA_ROBE";
inline constexpr const char* ArticleName = "F_NAZIV_ROBE";
inline constexpr const char* Barcode = "F_BAR_CODE";
inline constexpr const char* GroupNumber = "F_SIFRA_GRUPA";
inline constexpr const char* Rate = "F_SIFRA_POR_STOPE";
inline constexpr const char* Price = "F_CIJENA_ROBE";
inline constexpr const char* Quantity = "F_KOLICINA";
inline constexpr const char* Mark = "STAT";
inline constexpr const char* Register = "F_ID_KASE";
inline constexpr const char* OperatorNumber = "F_SIFRA_OPERATERA";
inline constexpr const char* OperatorName = "F_NAZIV_OPERATERA";
inline constexpr const char* OperatorPassword = "F_LOZINKA_OPERATERA";
inline constexpr const char* GroupName = "F_NAZIV_GRUPA";
inline constexpr const char* GroupRate = "PORSTOPA";
}  // namespace col

namespace schema {
extern const TableDef F_ROBA, F_POR_STOPE, F_OBJEKAT, F_OPERATERI, F_GRUPE_ROBA, STOPE, PORESKESTOPE;
// The shop's registers; what each register was last confirmed to hold (articles; operators and
// groups as a kind, a number and the record's text); the journal of the exchanges that wrote,
// deleted or read a record (its numbers from the sequence JournalSequence).
extern const TableDef KASE, KASA_ROBA, KASA_ZAPISI, DNEVNIK;
inline constexpr const char* JournalSequence = "GEN_DNEVNIK";
// The registers' numbers: never given twice, so a new register inherits nothing of a removed one.
inline constexpr const char* RegisterSequence = "GEN_KASE";
// Price events (their numbers from PriceEventSequence) and their lines (an article's price, or a
// rule over a group or the whole list); the regular prices of articles a promotion sets.
extern const TableDef PRICE_EVENTS, PRICE_EVENT_LINES, REGULAR_PRICES, PROMOTION_PRICES;
inline constexpr const char* PriceEventSequence = "GEN_PRICE_EVENTS";
// What a shelf label needs beside the list (an article's net quantity and unit), and the fields of
// each article's last printed label.
extern const TableDef ARTICLE_UNITS, LABELS_PRINTED;
// The shop's choices for its labels, a value by key (UnitPriceBasisKey: "100" for a unit price per
// 100 g / 100 ml; none: per kg / l).
extern const TableDef LABEL_SETTINGS;
inline constexpr const char* UnitPriceBasisKey = "jedinicna cijena";
// Every price the list's articles had, from when it was set (the engine's local time,
// "YYYY-MM-DD HH:MM:SS.ssss"), written by a trigger on F_ROBA whatever changes a price; numbered
// from PriceHistorySequence in the order they were set.
extern const TableDef PRICE_HISTORY;
inline constexpr const char* PriceHistorySequence = "GEN_PRICE_HISTORY";
inline constexpr const char* PriceHistoryTrigger = "F_ROBA_PRICE_HISTORY";
// The HTTP interface's tokens: a name, its scope ("read" or "write") and the SHA-256 of the
// token (the token itself is kept nowhere), when it was made and last used.
extern const TableDef API_TOKENS;
// The HTTP interface's jobs: the request (its SHA-256 and the client's Idempotency-Key, so a
// repeated POST finds its job), its state, the journal's sequence numbers around its run (its
// records' results are the journal's entries between them) and a summary per register.
extern const TableDef API_JOBS;
// When each article last changed as the shop's other programs see it (its fields, its deletion),
// written by a trigger on F_ROBA.
extern const TableDef ARTICLE_CHANGES;
inline constexpr const char* ArticleChangesTrigger = "F_ROBA_CHANGES";
inline constexpr const char* JobSequence = "GEN_API_JOBS";
const std::vector<const TableDef*>& all();
}  // namespace schema

// Builds every table and index and stores the seed rows, committing as it goes.
void createSchema(Connection& c);
// Adds to a database made by an earlier version the tables it lacks (addedLater), committing.
// Such a database knew one register, number 1; the articles whose marks say that register has
// them (OCI, or none) become what it holds, so the first write of the changes sends exactly what
// the marks select. Another program adding them at the same time is no error.
void upgradeSchema(Connection& c);

// What makes the attached database differ from ours: a table, column or index missing or
// extra, a trigger of its own (every trigger runs our statements through code we never wrote),
// or a read-only file. Empty when it is ours exactly.
std::string schemaDifference(Connection& c);

// Register `registerNumber` holds what the article list holds, one row per code: all of it, or
// (onlyUnmarked) the rows whose marks say a register has them (OCI, or none).
void holdListAs(Connection& c, int registerNumber, bool onlyUnmarked);

bool equalsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace db
