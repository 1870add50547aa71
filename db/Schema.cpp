/*
 * Describes every table as data (columns, types, widths, unique and plain indexes, and which
 * tables and columns a database may lack) and turns those descriptions into DDL. createSchema
 * builds each table of schema::all() in order and seeds the two rate tables. upgradeSchema adds
 * the columns and tables a database lacks, replaces the article changes trigger when it carries
 * the unmarked body, and fills newly made tables from F_ROBA. schemaDifference lists how a
 * database's catalogue departs from these definitions and from the two triggers. Each step that
 * adds an object expects another program may be adding it at the same time: a failure is committed
 * away and rethrown only when the object is still absent.
 */
#include "Schema.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "Firebird.h"

namespace db {

namespace {
// One-letter aliases keep the column lists below short; the width in a column entry is read only
// for text columns.
constexpr ColumnType F = ColumnType::Float;
constexpr ColumnType I = ColumnType::Integer;
constexpr ColumnType T = ColumnType::Text;

// Builds one column's DDL fragment: a text column of width 32, not required, gives "<name>
// VARCHAR(32) CHARACTER SET NONE", and a required integer gives "<name> INTEGER NOT NULL". CREATE
// TABLE and ALTER TABLE ... ADD both use it, so a column added to an existing table is declared
// exactly as one made with its table.
std::string columnSql(const ColumnDef& c) {
    std::string s = c.name + " ";
    switch (c.type) {
        case ColumnType::Float: s += "DOUBLE PRECISION"; break;
        case ColumnType::Integer: s += "INTEGER"; break;
        // Character set NONE: names keep their Windows-1250/1251 bytes exactly.
        case ColumnType::Text:
            s += "VARCHAR(" + std::to_string(c.width) + ") CHARACTER SET NONE";
            break;
    }
    if (c.required) s += " NOT NULL";
    return s;
}

// Puts ", " only between items: {"A", "B"} gives "A, B", one item gives that item alone, and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}
}  // namespace

// Compares byte by byte after toupper, casting through unsigned char because toupper needs a
// non-negative value for bytes above 127. Strings of different lengths never match, which also
// makes the std::equal call safe.
bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// The key is the columns of the first unique index in declaration order. API_TOKENS has two unique
// indexes and yields only NAME, and a table with no unique index, such as F_POR_STOPE or
// PORESKESTOPE, yields an empty list.
std::vector<std::string> TableDef::keyColumns() const {
    for (const auto& i : indexes)
        if (i.unique) return i.columns;
    return {};
}

// Linear search with a case-insensitive name match. The pointer refers to this TableDef's own
// vector, so it stays valid while the definition lives. With duplicate names the first one wins,
// and no match gives nullptr.
const ColumnDef* TableDef::column(const std::string& n) const {
    for (const auto& c : columns)
        if (equalsIgnoreCase(c.name, n)) return &c;
    return nullptr;
}

// Same search as column, over the index names.
const IndexDef* TableDef::index(const std::string& n) const {
    for (const auto& i : indexes)
        if (equalsIgnoreCase(i.name, n)) return &i;
    return nullptr;
}

// The key indexes of the master-data tables are unique indexes rather than PRIMARY KEY
// constraints, because their device-number column F_ID_KASE is not a required column.
namespace schema {
// PK_F_ROBA pairs the register with the article code, so one code may appear once for each
// register. FROBASIFRA indexes the code alone and is not unique.
const TableDef F_ROBA{"F_ROBA",
                      {{db::col::Register, F, 0, false},
                       {db::col::ArticleCode, F, 0, true},
                       {db::col::Barcode, T, 14, false},
                       {db::col::ArticleName, T, 32, false},
                       {db::col::GroupNumber, F, 0, false},
                       {db::col::Rate, F, 0, false},
                       {db::col::Price, F, 0, false},
                       {db::col::Quantity, F, 0, false},
                       {db::col::Mark, T, 3, false}},
                      {{"PK_F_ROBA", {db::col::Register, db::col::ArticleCode}, true},
                       {"NAZIV_ROBE", {db::col::ArticleName}, false},
                       {"BAR_CODE", {db::col::Barcode}, false},
                       {"FROBASIFRA", {db::col::ArticleCode}, false},
                       {"I_ASC_F_CIJENA_ROBE", {db::col::Price}, false},
                       {"I_ASC_F_SIFRA_GRUPA", {db::col::GroupNumber}, false},
                       {"I_ASC_F_SIFRA_POR_STOPE", {db::col::Rate}, false}}};

// F_POR_STOPE declares no indexes, so keyColumns yields an empty list and createTable makes the
// table alone.
const TableDef F_POR_STOPE{"F_POR_STOPE",
                           {{db::col::Register, F, 0, false},
                            {db::col::Rate, F, 0, true},
                            {"F_NAZIV_POR_STOPE", T, 20, false},
                            {"F_STOPA_POREZA", F, 0, false}},
                           {}};

// The unique key pairs the register with the row number F_RBR.
const TableDef F_OBJEKAT{"F_OBJEKAT",
                         {{db::col::Register, F, 0, false},
                          {"F_RBR", F, 0, false},
                          {"F_NAZIV_OBJEKTA", T, 32, false},
                          {"F_TEL_BROJ", T, 32, false},
                          {"F_NAZIV_FIRME", T, 31, false},
                          {"F_ADRESA_FIRME", T, 32, false},
                          {"F_STAT_BROJ", T, 32, false}},
                         {{"PK_F_OBJEKAT", {db::col::Register, "F_RBR"}, true}}};

// The unique key pairs the register with the operator number. upgradeSchema copies these rows,
// with name and password, into KASA_ZAPISI as kind 'operater'.
const TableDef F_OPERATERI{"F_OPERATERI",
                           {{db::col::Register, F, 0, false},
                            {db::col::OperatorNumber, F, 0, false},
                            {db::col::OperatorName, T, 32, false},
                            {db::col::OperatorPassword, T, 16, false},
                            {db::col::Mark, T, 3, false}},
                           {{"PK_F_OPERATERI", {db::col::Register, db::col::OperatorNumber}, true}}};

// GroupRate is INTEGER while the other numeric columns are DOUBLE PRECISION. upgradeSchema casts
// it to text when it fills KASA_ZAPISI.
const TableDef F_GRUPE_ROBA{"F_GRUPE_ROBA",
                            {{db::col::Register, F, 0, false},
                             {db::col::GroupNumber, F, 0, false},
                             {db::col::GroupName, T, 32, false},
                             {db::col::Mark, T, 3, false},
                             {db::col::GroupRate, I, 0, false}},
                            {{"PK_F_GRUPE_ROBA", {db::col::Register, db::col::GroupNumber}, true}}};

// createSchema seeds ids 0 to 3 with the names A, E, J and K, which are the column names of
// PORESKESTOPE. ID is required, which a PRIMARY KEY constraint on it needs.
const TableDef STOPE{"STOPE",
                     {{"ID", I, 0, true}, {"NAZIV", T, 20, false}},
                     {{"PK_STOPE", {"ID"}, true}},
                     true};

// createSchema seeds one row with id 1. It has no indexes, so no key either.
const TableDef PORESKESTOPE{"PORESKESTOPE",
                            {{"ID", I, 0, true},
                             {"A", F, 0, false},
                             {"E", F, 0, false},
                             {"J", F, 0, false},
                             {"K", F, 0, false}},
                            {}};

// createTable makes RegisterSequence along with this table. upgradeSchema also makes that sequence
// on its own when a database has the table but not the sequence.
const TableDef KASE{"KASE",
                    {{"F_ID_KASE", I, 0, true},
                     {"NAZIV", T, 32, false},
                     {"MODEL", T, 10, false},
                     {"PORT", T, 128, false},
                     {"BRZINA", I, 0, false},
                     {"IBFK", T, 16, false},
                     {"IBSA", T, 32, false},
                     {"KODNA_STRANA", T, 10, false},
                     {"IBO", T, 20, false},
                     {"ZADNJA_VEZA", T, 19, false}},
                    {{"PK_KASE", {"F_ID_KASE"}, true}},
                    true,
                    true};

// Article codes, groups and rates here are INTEGER, while F_ROBA keeps them as DOUBLE PRECISION.
// For that reason holdListAs and the label fill copy only codes between 1 and 2147483647, the
// positive INTEGER range.
const TableDef KASA_ROBA{"KASA_ROBA",
                         {{"F_ID_KASE", I, 0, true},
                          {db::col::ArticleCode, I, 0, true},
                          {db::col::Barcode, T, 14, false},
                          {db::col::ArticleName, T, 32, false},
                          {db::col::GroupNumber, I, 0, false},
                          {db::col::Rate, I, 0, false},
                          {db::col::Price, F, 0, false},
                          {"VRIJEME", T, 19, false}},
                         {{"PK_KASA_ROBA", {"F_ID_KASE", db::col::ArticleCode}, true}},
                         true,
                         true};

// Rows are keyed by register, kind and number. When upgradeSchema creates this table it fills
// kinds 'operater' and 'grupa' for register 1, each with text of the form "name;value".
const TableDef KASA_ZAPISI{"KASA_ZAPISI",
                           {{"F_ID_KASE", I, 0, true},
                            {"VRSTA", T, 10, true},
                            {"BROJ", I, 0, true},
                            {"TEKST", T, 80, false},
                            {"VRIJEME", T, 19, false}},
                           {{"PK_KASA_ZAPISI", {"F_ID_KASE", "VRSTA", "BROJ"}, true}},
                           true,
                           true};

// createTable makes JournalSequence along with this table. The two columns flagged as added later
// are the ones upgradeSchema adds with ALTER TABLE to a journal that lacks them.
const TableDef DNEVNIK{"DNEVNIK",
                       {{"ID", I, 0, true},
                        {"VRIJEME", T, 23, false},
                        {"F_ID_KASE", I, 0, false},
                        {"KOMANDA", T, 32, false},
                        {"VRSTA", T, 10, false},
                        {"KLJUC", T, 20, false},
                        {"ISHOD", T, 40, false},
                        {"TEKST", T, 200, false},
                        {"JOB_ID", I, 0, false, true},  // the HTTP job that ran it
                        {"KO", T, 24, false, true}},    // who ran it: the window, the command line, the agent, a job
                       {{"PK_DNEVNIK", {"ID"}, true},
                        {"DNEVNIK_VRIJEME", {"VRIJEME"}, false},
                        {"DNEVNIK_KLJUC", {"KLJUC"}, false}},
                       true,
                       true};

// Times are kept as text, so the width of 16 holds exactly "YYYY-MM-DD HH:MM". createTable makes
// PriceEventSequence along with this table.
const TableDef PRICE_EVENTS{"PRICE_EVENTS",
                            {{"EVENT_ID", I, 0, true},
                             {"NAME", T, 60, true},
                             {"STARTS", T, 16, true},   // local time YYYY-MM-DD HH:MM
                             {"ENDS", T, 16, false},    // none: a permanent change
                             {"PRIORITY", I, 0, true},
                             {"STATE", T, 12, true}},
                            {{"PK_PRICE_EVENTS", {"EVENT_ID"}, true}},
                            true,
                            true};

// Lines are keyed by their event and a line number inside it.
const TableDef PRICE_EVENT_LINES{"PRICE_EVENT_LINES",
                                 {{"EVENT_ID", I, 0, true},
                                  {"LINE_NO", I, 0, true},
                                  {db::col::ArticleCode, I, 0, false},  // an article's price ...
                                  {"PRICE", F, 0, false},
                                  {"GROUP_NO", I, 0, false},  // ... or a rule (no group: the whole list)
                                  {"PERCENT", F, 0, false},
                                  {"ROUNDING", F, 0, false}},
                                 {{"PK_PRICE_EVENT_LINES", {"EVENT_ID", "LINE_NO"}, true}},
                                 true,
                                 true};

// Holds one row per article code, and only codes that fit INTEGER.
const TableDef REGULAR_PRICES{"REGULAR_PRICES",
                              {{db::col::ArticleCode, I, 0, true},
                               {"PRICE", F, 0, false},      // the regular price it returns to
                               {"IN_FORCE", F, 0, false}},  // the price the promotion set in the list
                              {{"PK_REGULAR_PRICES", {db::col::ArticleCode}, true}},
                              true,
                              true};

// A live promotion's prices, fixed when it starts (or when its lines change): a regular price
// typed meanwhile must not move a rule's prices in the middle of the promotion.
const TableDef PROMOTION_PRICES{"PROMOTION_PRICES",
                                {{"EVENT_ID", I, 0, true}, {db::col::ArticleCode, I, 0, true}, {"PRICE", F, 0, true}},
                                {{"PK_PROMOTION_PRICES", {"EVENT_ID", db::col::ArticleCode}, true}},
                                true,
                                true};

const TableDef ARTICLE_UNITS{"ARTICLE_UNITS",
                             {{db::col::ArticleCode, I, 0, true},
                              {"NET_QUANTITY", F, 0, false},
                              {"UNIT", T, 5, false}},  // kg, g, l, ml, m, kom
                             {{"PK_ARTICLE_UNITS", {db::col::ArticleCode}, true}},
                             true,
                             true};

// When upgradeSchema creates this table, it writes one row per integer code with PRINTED set to
// "", taken from F_ROBA as it stands. UNIT_PRICE is left NULL.
const TableDef LABELS_PRINTED{"LABELS_PRINTED",
                              {{db::col::ArticleCode, I, 0, true},
                               {db::col::ArticleName, T, 32, false},
                               {db::col::Barcode, T, 14, false},
                               {"PRICE", F, 0, false},
                               {"UNIT_PRICE", F, 0, false},
                               {"PRINTED", T, 23, false}},  // when ("": the list when labels began)
                              {{"PK_LABELS_PRINTED", {db::col::ArticleCode}, true}},
                              true,
                              true};

const TableDef LABEL_SETTINGS{"LABEL_SETTINGS",
                              {{"KLJUC", T, 32, true}, {"VRIJEDNOST", T, 64, false}},
                              {{"PK_LABEL_SETTINGS", {"KLJUC"}, true}},
                              true,
                              true};

// Rows come from the price history trigger, which createTable makes along with this table and its
// sequence. The code stays DOUBLE PRECISION, as in F_ROBA, so any code the trigger copies fits.
const TableDef PRICE_HISTORY{"PRICE_HISTORY",
                             {{"ID", I, 0, true},
                              {db::col::ArticleCode, F, 0, false},
                              {"VRIJEME", T, 24, false},
                              {"PRICE", F, 0, false}},
                             {{"PK_PRICE_HISTORY", {"ID"}, true}, {"PRICE_HISTORY_ARTICLE", {db::col::ArticleCode}, false}},
                             true,
                             true};

// Both NAME and HASH are unique, so two tokens can share neither a name nor a hash. keyColumns
// still reports only NAME.
const TableDef API_TOKENS{"API_TOKENS",
                          {{"NAME", T, 64, true}, {"SCOPE", T, 5, true}, {"HASH", T, 64, true},
                           {"CREATED", T, 19, false}, {"LAST_USED", T, 19, false}},
                          {{"PK_API_TOKENS", {"NAME"}, true}, {"API_TOKENS_HASH", {"HASH"}, true}},
                          true,
                          true};

// IDEMPOTENCY has a unique index but is not required, and keyColumns gives ID. createTable makes
// JobSequence along with this table.
const TableDef API_JOBS{"API_JOBS",
                        {{"ID", I, 0, true},
                         {"IDEMPOTENCY", T, 255, false},
                         {"REQUEST", T, 64, true},
                         {"COMMAND", T, 32, true},
                         {"ARGS", T, 4000, true},
                         {"STATE", T, 12, true},
                         {"CREATED", T, 23, true},
                         {"STARTED", T, 23, false},
                         {"ENDED", T, 23, false},
                         {"FIRST_SEQ", I, 0, false},
                         {"LAST_SEQ", I, 0, false},
                         {"SUMMARY", T, 8000, false},
                         {"OWNER", T, 64, false, true},       // the agent that took it
                         {"HEARTBEAT", T, 23, false, true}},  // when that agent last said it runs
                        {{"PK_API_JOBS", {"ID"}, true}, {"API_JOBS_IDEMPOTENCY", {"IDEMPOTENCY"}, true}},
                        true,
                        true};

// Holds one row per article code. The trigger keeps it that way by using UPDATE OR INSERT ...
// MATCHING on the code.
const TableDef ARTICLE_CHANGES{"ARTICLE_CHANGES",
                               {{db::col::ArticleCode, F, 0, true}, {"VRIJEME", T, 24, true}},
                               {{"PK_ARTICLE_CHANGES", {db::col::ArticleCode}, true}},
                               true,
                               true};

// The order matters. createSchema and upgradeSchema create tables in this order, and F_ROBA comes
// first because the triggers created with PRICE_HISTORY and ARTICLE_CHANGES are defined on it. The
// vector is built once, on the first call.
const std::vector<const TableDef*>& all() {
    static const std::vector<const TableDef*> v{&F_ROBA,       &F_POR_STOPE,  &F_OBJEKAT,         &F_OPERATERI,
                                                &F_GRUPE_ROBA, &STOPE,        &PORESKESTOPE,      &KASE,
                                                &KASA_ROBA,    &KASA_ZAPISI,  &DNEVNIK,           &PRICE_EVENTS,
                                                &PRICE_EVENT_LINES, &REGULAR_PRICES, &ARTICLE_UNITS, &LABELS_PRINTED,
                                                &PRICE_HISTORY, &LABEL_SETTINGS, &API_TOKENS, &API_JOBS,
                                                &ARTICLE_CHANGES, &PROMOTION_PRICES};
    return v;
}
}  // namespace schema

namespace {

// The price history's trigger, as the engine keeps its source: compared whole when a database is
// checked, since a backup may carry a trigger of that name that does anything.
const char* const PriceHistoryBody =
    "AS BEGIN IF (INSERTING OR NEW.F_CIJENA_ROBE IS DISTINCT FROM OLD.F_CIJENA_ROBE) THEN "
    "INSERT INTO PRICE_HISTORY (ID, F_SIFRA_ROBE, VRIJEME, PRICE) VALUES (NEXT VALUE FOR GEN_PRICE_HISTORY, "
    "NEW.F_SIFRA_ROBE, CAST(CURRENT_TIMESTAMP AS VARCHAR(24)), NEW.F_CIJENA_ROBE); END";

// The last change of each article, for the HTTP interface's changed_since: what the shop's other
// programs see of an article (its fields, and its being deleted); a register confirming it (its
// mark turning OCI) is no change. Its transaction is marked with the moment of its first change,
// where the readers see it: they hand out nothing from after a change still to be committed.
const char* const ArticleChangesBody =
    "AS DECLARE VARIABLE MARKED INTEGER; BEGIN IF (INSERTING OR DELETING OR NEW.F_NAZIV_ROBE IS DISTINCT FROM OLD.F_NAZIV_ROBE "
    "OR NEW.F_BAR_CODE IS DISTINCT FROM OLD.F_BAR_CODE OR NEW.F_SIFRA_GRUPA IS DISTINCT FROM OLD.F_SIFRA_GRUPA "
    "OR NEW.F_SIFRA_POR_STOPE IS DISTINCT FROM OLD.F_SIFRA_POR_STOPE OR NEW.F_CIJENA_ROBE IS DISTINCT FROM OLD.F_CIJENA_ROBE "
    "OR NEW.F_KOLICINA IS DISTINCT FROM OLD.F_KOLICINA "
    "OR (NEW.STAT IS DISTINCT FROM OLD.STAT AND (NEW.STAT = 'OBR' OR OLD.STAT = 'OBR'))) THEN BEGIN "
    "IF (COALESCE(RDB$GET_CONTEXT('USER_TRANSACTION', 'TARVELA_CHANGES'), '') NOT STARTING WITH (CURRENT_TRANSACTION || ':')) "
    "THEN MARKED = RDB$SET_CONTEXT('USER_TRANSACTION', 'TARVELA_CHANGES', CURRENT_TRANSACTION || ':' || "
    "CAST(CURRENT_TIMESTAMP AS VARCHAR(24))); "
    "UPDATE OR INSERT INTO ARTICLE_CHANGES (F_SIFRA_ROBE, VRIJEME) VALUES (COALESCE(NEW.F_SIFRA_ROBE, OLD.F_SIFRA_ROBE), "
    "CAST(CURRENT_TIMESTAMP AS VARCHAR(24))) MATCHING (F_SIFRA_ROBE); END END";
// The same as an earlier version made it (no mark): a database of that version is brought up to date.
const char* const ArticleChangesBodyUnmarked =
    "AS BEGIN IF (INSERTING OR DELETING OR NEW.F_NAZIV_ROBE IS DISTINCT FROM OLD.F_NAZIV_ROBE "
    "OR NEW.F_BAR_CODE IS DISTINCT FROM OLD.F_BAR_CODE OR NEW.F_SIFRA_GRUPA IS DISTINCT FROM OLD.F_SIFRA_GRUPA "
    "OR NEW.F_SIFRA_POR_STOPE IS DISTINCT FROM OLD.F_SIFRA_POR_STOPE OR NEW.F_CIJENA_ROBE IS DISTINCT FROM OLD.F_CIJENA_ROBE "
    "OR NEW.F_KOLICINA IS DISTINCT FROM OLD.F_KOLICINA "
    "OR (NEW.STAT IS DISTINCT FROM OLD.STAT AND (NEW.STAT = 'OBR' OR OLD.STAT = 'OBR'))) THEN "
    "UPDATE OR INSERT INTO ARTICLE_CHANGES (F_SIFRA_ROBE, VRIJEME) VALUES (COALESCE(NEW.F_SIFRA_ROBE, OLD.F_SIFRA_ROBE), "
    "CAST(CURRENT_TIMESTAMP AS VARCHAR(24))) MATCHING (F_SIFRA_ROBE); END";

// Our triggers: each with the table it comes with, its body as the engine keeps its source, and
// its type (18: after insert or update; 114: after insert, update or delete).
struct OurTrigger {
    const char* name;
    // The table whose presence makes this trigger expected. schemaDifference asks for the trigger
    // only when this table is wanted, and createTable makes the trigger together with it.
    const TableDef* with;
    // The body is compared only after sourceWords, so the text stored by the engine may differ
    // from this one in white space alone.
    const char* body;
    // Compared as it stands with rdb$trigger_type.
    int type;
    const char* earlierBody = nullptr;  // what an earlier version made: taken as ours, and brought up to date
};
// Only the article changes trigger has an earlier body. schemaDifference accepts either body for
// it, and upgradeSchema replaces the earlier one.
const std::vector<OurTrigger>& ourTriggers() {
    static const std::vector<OurTrigger> v{
        {schema::PriceHistoryTrigger, &schema::PRICE_HISTORY, PriceHistoryBody, 18},
        {schema::ArticleChangesTrigger, &schema::ARTICLE_CHANGES, ArticleChangesBody, 114, ArticleChangesBodyUnmarked}};
    return v;
}

// A trigger's source with its white space made single blanks, as two sources compare.
std::string sourceWords(const std::string& text) {
    // Drops leading white space, collapses each run of blanks, newlines, carriage returns and tabs
    // into one blank, and trims the end. For example "  AS\n\tBEGIN  END \r" becomes "AS BEGIN
    // END". Letter case and every other character are kept.
    std::string out;
    for (char ch : text) {
        const bool space = ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : ch;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Runs every statement in the caller's transaction and commits nothing. Extras are matched by the
// address of the schema object, so only the definitions in schema:: bring their sequences and
// triggers. A trigger is created after its table, because its body writes to that table.
void createTable(Connection& c, const TableDef& t) {
    std::string sql = "CREATE TABLE " + t.name + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) sql += (i ? ", " : "") + columnSql(t.columns[i]);
    // When the table has the flag, indexes[0] becomes the PRIMARY KEY constraint and the index
    // loop below starts at 1 to skip it. With the flag and no indexes, neither the constraint nor
    // any index is written.
    if (t.primaryKeyConstraint && !t.indexes.empty())
        sql += ", CONSTRAINT " + t.indexes[0].name + " PRIMARY KEY (" + joined(t.indexes[0].columns) + ")";
    c.execute(sql + ")");
    for (size_t i = t.primaryKeyConstraint ? 1 : 0; i < t.indexes.size(); ++i) {
        const IndexDef& x = t.indexes[i];
        c.execute(std::string("CREATE ") + (x.unique ? "UNIQUE " : "") + "INDEX " + x.name + " ON " + t.name + " (" +
                  joined(x.columns) + ")");
    }
    if (&t == &schema::DNEVNIK) c.execute(std::string("CREATE SEQUENCE ") + schema::JournalSequence);
    if (&t == &schema::KASE) c.execute(std::string("CREATE SEQUENCE ") + schema::RegisterSequence);
    if (&t == &schema::PRICE_EVENTS) c.execute(std::string("CREATE SEQUENCE ") + schema::PriceEventSequence);
    if (&t == &schema::API_JOBS) c.execute(std::string("CREATE SEQUENCE ") + schema::JobSequence);
    // The history trigger sits at position 0 and the changes trigger at position 1, so on the same
    // F_ROBA change the engine runs the history trigger first.
    if (&t == &schema::PRICE_HISTORY) {
        c.execute(std::string("CREATE SEQUENCE ") + schema::PriceHistorySequence);
        c.execute(std::string("CREATE TRIGGER ") + schema::PriceHistoryTrigger +
                  " FOR F_ROBA ACTIVE AFTER INSERT OR UPDATE POSITION 0 " + PriceHistoryBody);
    }
    if (&t == &schema::ARTICLE_CHANGES) {
        c.execute(std::string("CREATE TRIGGER ") + schema::ArticleChangesTrigger +
                  " FOR F_ROBA ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 1 " + ArticleChangesBody);
    }
}

// Returns true when the catalogue holds a sequence of exactly that name.
bool hasSequence(Connection& c, const std::string& name) {
    return !c.select("select 1 from rdb$generators where rdb$generator_name = ?", {name}).rows.empty();
}

// Returns true when the catalogue holds a table of exactly that name.
bool hasTable(Connection& c, const std::string& name) {
    return !c.select("select 1 from rdb$relations where rdb$relation_name = ?", {name}).rows.empty();
}

}  // namespace

// The tables are created and committed first, and then the seed rows are written in a second
// transaction. An existing table makes its CREATE fail, so this expects a database without these
// tables.
void createSchema(Connection& c) {
    for (const TableDef* t : schema::all()) createTable(c, *t);
    c.commit();
    const char* names[] = {"A", "E", "J", "K"};
    // Walks ids 0 to 3 over the four names, so id 0 gets "A" and id 3 gets "K".
    for (int id = 0; id < 4; ++id) c.execute("INSERT INTO STOPE (ID, NAZIV) VALUES (?, ?)", {id, names[id]});
    // Rates of a common VAT set-up; 99.99 marks a rate the shop may not use.
    c.execute("INSERT INTO PORESKESTOPE (ID, A, E, J, K) VALUES (1, 0, 17, 99.99, 99.99)");
    c.commit();
}

// Returns true when the catalogue has that column in that table, with names matched exactly.
static bool hasColumn(Connection& c, const std::string& table, const std::string& column) {
    return !c.select("select 1 from rdb$relation_fields where rdb$relation_name = ? and rdb$field_name = ?", {table, column})
                .rows.empty();
}

// Runs in this order: first the columns missing from existing tables, then the trigger upgrade,
// then the missing tables, and last the fills for tables this call created. The fills and
// holdListAs run in one transaction, committed at the end. It is also safe to call on a database
// that is already up to date.
void upgradeSchema(Connection& c) {
    // Columns an earlier version's tables lack; another program may be adding them meanwhile.
    for (const TableDef* t : schema::all()) {
        // A missing table is skipped here. If it is flagged as added later, it is created whole
        // below, columns included.
        if (!hasTable(c, t->name)) continue;
        for (const ColumnDef& col : t->columns) {
            // Only columns flagged as added later are ever added. A missing column without the
            // flag is left for schemaDifference to report.
            if (!col.addedLater || hasColumn(c, t->name, col.name)) continue;
            try {
                c.execute("ALTER TABLE " + t->name + " ADD " + columnSql(col));
                c.commit();
            } catch (const DbError&) {
                // The commit ends the failed transaction. The error is rethrown only when the
                // column is still absent, and a column some other program added in the meantime
                // counts as success.
                c.commit();
                if (!hasColumn(c, t->name, col.name)) throw;
            }
        }
    }
    // The article changes' trigger of an earlier version marks no transaction yet.
    const auto changes = c.select("select cast(rdb$trigger_source as varchar(4000)) from rdb$triggers where rdb$trigger_name = ?",
                                  {std::string(schema::ArticleChangesTrigger)});
    // The trigger is replaced only when its stored source matches the unmarked body word for word.
    // A trigger that is absent, already current or has any other body is left alone, and
    // schemaDifference reports the last of these.
    if (!changes.rows.empty() && sourceWords(changes.rows[0].at(0).asString()) == sourceWords(ArticleChangesBodyUnmarked)) {
        try {
            c.execute(std::string("CREATE OR ALTER TRIGGER ") + schema::ArticleChangesTrigger +
                      " FOR F_ROBA ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 1 " + ArticleChangesBody);
            c.commit();
        } catch (const DbError&) {
            c.commit();  // another program brought it up to date at the same moment, or will
        }
    }
    // These flags are set only for tables this call created. When another program made a table
    // first, continue skips them, so each fill runs once, in the program that made the table.
    bool holdingsAdded = false, recordsAdded = false, labelsAdded = false, historyAdded = false, changesAdded = false;
    for (const TableDef* t : schema::all()) {
        // Tables not flagged as added later are never created here.
        if (!t->addedLater || hasTable(c, t->name)) continue;
        try {
            createTable(c, *t);
            c.commit();
        } catch (const DbError&) {
            c.commit();  // ends the failed transaction; what the other program made stays
            if (!hasTable(c, t->name)) throw;
            continue;
        }
        holdingsAdded |= t == &schema::KASA_ROBA;
        recordsAdded |= t == &schema::KASA_ZAPISI;
        labelsAdded |= t == &schema::LABELS_PRINTED;
        historyAdded |= t == &schema::PRICE_HISTORY;
        changesAdded |= t == &schema::ARTICLE_CHANGES;
    }
    // An earlier version's articles count as changed now: a client asking for what changed
    // since any earlier moment gets them all.
    if (changesAdded)
        c.execute("INSERT INTO ARTICLE_CHANGES (F_SIFRA_ROBE, VRIJEME) SELECT DISTINCT F_SIFRA_ROBE, "
                  "CAST(CURRENT_TIMESTAMP AS VARCHAR(24)) FROM F_ROBA WHERE F_SIFRA_ROBE IS NOT NULL "
                  "AND F_SIFRA_ROBE NOT IN (SELECT F_SIFRA_ROBE FROM ARTICLE_CHANGES)");
    // The history of an earlier version's database begins with the prices as they are.
    if (historyAdded)
        c.execute("INSERT INTO PRICE_HISTORY (ID, F_SIFRA_ROBE, VRIJEME, PRICE) SELECT NEXT VALUE FOR GEN_PRICE_HISTORY, "
                  "F_SIFRA_ROBE, CAST(CURRENT_TIMESTAMP AS VARCHAR(24)), F_CIJENA_ROBE FROM F_ROBA");
    // The shelves of a shop that kept no labels here yet are taken to show the list as it is:
    // the queue then holds what changes from now on.
    if (labelsAdded)
        c.execute("INSERT INTO LABELS_PRINTED (F_SIFRA_ROBE, F_NAZIV_ROBE, F_BAR_CODE, PRICE, PRINTED) "
                  "SELECT CAST(F_SIFRA_ROBE AS INTEGER), MIN(F_NAZIV_ROBE), MIN(F_BAR_CODE), MIN(F_CIJENA_ROBE), '' "
                  "FROM F_ROBA WHERE F_SIFRA_ROBE BETWEEN 1 AND 2147483647 GROUP BY CAST(F_SIFRA_ROBE AS INTEGER)");
    // Register 1's list is taken from F_ROBA rows with no mark or the mark 'OCI', the same filter
    // used for operators and groups below.
    if (holdingsAdded) holdListAs(c, 1, true);
    // A database of the version before register numbers had a sequence of their own.
    if (!hasSequence(c, schema::RegisterSequence)) {
        try {
            c.execute(std::string("CREATE SEQUENCE ") + schema::RegisterSequence);
            c.commit();
        } catch (const DbError&) {
            c.commit();
            if (!hasSequence(c, schema::RegisterSequence)) throw;
        }
    }
    if (recordsAdded) {
        // The operators and groups the marks say register 1 has, as the journal writes them.
        c.execute("INSERT INTO KASA_ZAPISI (F_ID_KASE, VRSTA, BROJ, TEKST) SELECT 1, 'operater', F_SIFRA_OPERATERA, "
                  "MIN(TRIM(F_NAZIV_OPERATERA) || ';' || COALESCE(F_LOZINKA_OPERATERA, '')) FROM F_OPERATERI "
                  "WHERE COALESCE(STAT, '') IN ('', 'OCI') AND F_SIFRA_OPERATERA BETWEEN 1 AND 2147483647 "
                  "GROUP BY F_SIFRA_OPERATERA");
        // The text is the trimmed name, a semicolon, then the rate: a group "Drinks" with rate 2
        // gives "Drinks;2", and a NULL rate gives "Drinks;". MIN picks one text when several rows
        // share a group number.
        c.execute("INSERT INTO KASA_ZAPISI (F_ID_KASE, VRSTA, BROJ, TEKST) SELECT 1, 'grupa', F_SIFRA_GRUPA, "
                  "MIN(TRIM(F_NAZIV_GRUPA) || ';' || COALESCE(CAST(PORSTOPA AS VARCHAR(11)), '')) FROM F_GRUPE_ROBA "
                  "WHERE COALESCE(STAT, '') IN ('', 'OCI') AND F_SIFRA_GRUPA BETWEEN 1 AND 2147483647 "
                  "GROUP BY F_SIFRA_GRUPA");
    }
    // This commits the fills and the KASA_ROBA rows written after the last table was created.
    c.commit();
}

// Replaces one register's rows in the caller's transaction and commits nothing. Each MIN is taken
// on its own, so when two F_ROBA rows share a code (say barcode "1", name "B" and barcode "2",
// name "A"), the copy gets barcode "1" and name "A". With onlyUnmarked set, only rows with no mark
// or the mark 'OCI' are copied.
void holdListAs(Connection& c, int registerNumber, bool onlyUnmarked) {
    c.execute("DELETE FROM KASA_ROBA WHERE F_ID_KASE = ?", {registerNumber});
    // One row per code, whatever else the list holds under it.
    c.execute(std::string("INSERT INTO KASA_ROBA (F_ID_KASE, F_SIFRA_ROBE, F_BAR_CODE, F_NAZIV_ROBE, F_SIFRA_GRUPA, "
                          "F_SIFRA_POR_STOPE, F_CIJENA_ROBE) SELECT ?, F_SIFRA_ROBE, MIN(F_BAR_CODE), MIN(F_NAZIV_ROBE), "
                          "MIN(F_SIFRA_GRUPA), MIN(F_SIFRA_POR_STOPE), MIN(F_CIJENA_ROBE) FROM F_ROBA "
                          "WHERE F_SIFRA_ROBE BETWEEN 1 AND 2147483647") +
                  (onlyUnmarked ? " AND COALESCE(STAT, '') IN ('', 'OCI')" : "") + " GROUP BY F_SIFRA_ROBE",
              {registerNumber});
}

// Returns "" when the catalogue matches. Otherwise it returns entries joined by "; ", for example
// "table missing: KASE; index not ours: F_ROBA.X". Every name is a catalogue name trimmed in SQL
// and compared exactly.
std::string schemaDifference(Connection& c) {
    std::set<std::string> wantTables, wantColumns, wantIndexes;
    for (const TableDef* t : schema::all()) {
        // A table flagged as added later is wanted only when present. A table without the flag is
        // always wanted and is reported missing if absent.
        if (t->addedLater && !hasTable(c, t->name)) continue;  // an earlier version's database
        wantTables.insert(t->name);
        for (const auto& col : t->columns)
            if (!col.addedLater || hasColumn(c, t->name, col.name)) wantColumns.insert(t->name + "." + col.name);
        for (const auto& x : t->indexes) wantIndexes.insert(t->name + "." + x.name);
    }
    auto names = [&](const std::string& sql) {
        std::set<std::string> found;
        for (const Row& r : c.select(sql).rows) found.insert(r.at(0).asString());
        return found;
    };
    std::string diff;
    // Checks both ways: a wanted name absent from the catalogue is "missing", and a catalogue name
    // not wanted is "not ours".
    auto compare = [&](const char* what, const std::set<std::string>& want, const std::set<std::string>& have) {
        for (const auto& n : want)
            if (!have.count(n)) diff += std::string(diff.empty() ? "" : "; ") + what + " missing: " + n;
        for (const auto& n : have)
            if (!want.count(n)) diff += std::string(diff.empty() ? "" : "; ") + what + " not ours: " + n;
    };
    // Objects whose system flag is set are the engine's own and are left out of every list.
    compare("table",
            wantTables,
            names("select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"));
    compare("column", wantColumns,
            names("select trim(rdb$relation_name) || '.' || trim(rdb$field_name) from rdb$relation_fields "
                  "where coalesce(rdb$system_flag, 0) = 0"));
    compare("index", wantIndexes,
            names("select trim(rdb$relation_name) || '.' || trim(rdb$index_name) from rdb$indices "
                  "where coalesce(rdb$system_flag, 0) = 0"));
    std::set<std::string> wantTriggers;
    for (const OurTrigger& t : ourTriggers())
        if (wantTables.count(t.with->name)) wantTriggers.insert(t.name);
    compare("trigger", wantTriggers,
            names("select trim(rdb$trigger_name) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0"));
    // Ours only with its own body, on F_ROBA, of its own type, active.
    for (const OurTrigger& t : ourTriggers()) {
        // A source longer than 4000 characters is read as "", which matches neither body, so such
        // a trigger is reported as not ours.
        const auto found = c.select("select case when char_length(rdb$trigger_source) <= 4000 then "
                                    "cast(rdb$trigger_source as varchar(4000)) else '' end, trim(rdb$relation_name), "
                                    "rdb$trigger_type, coalesce(rdb$trigger_inactive, 0) from rdb$triggers where "
                                    "rdb$trigger_name = ?",
                                    {std::string(t.name)});
        for (const Row& r : found.rows) {
            const std::string source = sourceWords(r.at(0).asString());
            const bool ours = source == sourceWords(t.body) || (t.earlierBody && source == sourceWords(t.earlierBody));
            // Any mismatch in body, table (F_ROBA), type or active state adds a "not ours" entry,
            // even when the name check above passed.
            if (!ours || r.at(1).asString() != "F_ROBA" || r.at(2).asInt() != t.type || r.at(3).asInt() != 0)
                diff += std::string(diff.empty() ? "" : "; ") + "trigger not ours: " + t.name;
        }
    }
    // A database whose monitoring table reports read-only adds "read-only" to the list.
    const ResultSet ro = c.select("select mon$read_only from mon$database");
    if (!ro.rows.empty() && ro.rows[0].at(0).asInt() != 0) diff += std::string(diff.empty() ? "" : "; ") + "read-only";
    return diff;
}

}  // namespace db
