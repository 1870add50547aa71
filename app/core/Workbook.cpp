/*
 * Reads one sheet of a workbook into a Sheet of text cells keyed by row and column, and writes
 * workbooks through libxlsxwriter. Read checks the file's first bytes: a zip goes to readXlsx, and
 * the other recognised signature goes to ReadXls. In a zip workbook, small parts (workbook,
 * relations, styles) are parsed whole with pugixml, while the sheet and its shared strings are
 * streamed through expat. The readers stop as soon as nothing more is needed. dateStyles must run
 * before SheetReader, and SheetReader before SharedStringsReader, because the shared strings are
 * filled only into the cells the sheet noted. Writer keeps the library's handles in Impl, notes
 * column widths as cells are written, and turns them into widths in FitColumns.
 */
#include "Workbook.h"

#include <expat.h>
#include <pugixml.hpp>
#include <xlsxwriter.h>
#include <zip.h>

#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Value.h"

namespace workbook {

namespace {

// Cell returns a reference to this string for an absent cell, so it must outlive every Sheet.
const std::string Empty;

// A number cell's text: the shortest form that reads back as the same number ("1", "12.5").
std::string numberText(const std::string& raw) {
    double d = 0;
    auto r = std::from_chars(raw.data(), raw.data() + raw.size(), d);
    // Text that does not parse whole as a number, such as "abc" or "12x", is kept as written.
    // "12.50" parses to 12.5 and is reformatted.
    if (r.ec != std::errc() || r.ptr != raw.data() + raw.size()) return raw;
    return db::formatFloat(d);
}

// "B12" → row 12, column 2; false for a reference outside the sheet (never wrapped).
bool cellRef(const char* ref, int& row, int& column) {
    column = 0;
    const char* p = ref;
    while (*p >= 'A' && *p <= 'Z') {
        // The letters form a base-26 number without a zero digit: "B" is 2, and "AA" is 1 × 26 + 1
        // = 27. The limit is checked after every letter and digit, so an overlong reference fails
        // before the int can overflow.
        column = column * 26 + (*p++ - 'A' + 1);
        if (column > MaxColumn) return false;
    }
    row = 0;
    while (*p >= '0' && *p <= '9') {
        row = row * 10 + (*p++ - '0');
        if (row > MaxRow) return false;
    }
    // A reference with no letters or no digits, lowercase letters, or anything after the digits
    // fails.
    return column > 0 && row > 0 && *p == 0;
}

// Guards against a workbook that unpacks to far more than it holds: no part is read past
// this many unpacked bytes, and a part that claims a huge size from a tiny one is refused.
constexpr zip_uint64_t MaxPartBytes = 256u << 20;
// The ratio check applies only to parts that claim more than RatioFrom bytes. For example, a part
// claiming 20 MiB packed into 10 KiB has a ratio of 2048, above 1000, and is refused before
// reading.
constexpr zip_uint64_t MaxRatio = 1000, RatioFrom = 16u << 20;
constexpr size_t MaxCellBytes = 128 * 1024;  // a spreadsheet cell holds 32767 characters

class Zip {
public:
    explicit Zip(const std::string& path) {
        int err = 0;
        z_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!z_) throw Error("not a workbook");
    }
    ~Zip() { zip_discard(z_); }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;
    bool Has(const std::string& name) const { return zip_name_locate(z_, name.c_str(), 0) >= 0; }

    // Hands the part to `take` in pieces as it is unpacked; `take` returns false to stop.
    template <class F>
    void Stream(const std::string& name, F&& take) const {
        zip_stat_t st;
        if (zip_stat(z_, name.c_str(), 0, &st) != 0) throw Error("workbook part missing: " + name);
        // The check relies on the sizes the archive claims, when it provides them. The running
        // total below counts the bytes actually unpacked, whatever was claimed.
        if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) && st.size > RatioFrom &&
            st.size / std::max<zip_uint64_t>(st.comp_size, 1) > MaxRatio)
            throw Error("workbook part unpacks to too much: " + name);
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen(z_, name.c_str(), 0), &zip_fclose);
        if (!f) throw Error("workbook part unreadable: " + name);
        char buf[65536];
        for (zip_uint64_t total = 0;;) {
            const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
            if (n < 0) throw Error("workbook part unreadable: " + name);
            if (n == 0) return;
            total += static_cast<zip_uint64_t>(n);
            if (total > MaxPartBytes) throw Error("workbook part too large: " + name);
            // If take returns false, reading ends quietly, with no error, after the current piece.
            if (!take(buf, static_cast<size_t>(n))) return;
        }
    }
    // A small part whole (the workbook and its relations).
    std::string Entry(const std::string& name) const {
        std::string data;
        Stream(name, [&](const char* p, size_t n) {
            // Whole parts have a tighter limit of 16 MiB, because they are kept in memory and
            // parsed as a DOM.
            if (data.size() + n > (16u << 20)) throw Error("workbook part too large: " + name);
            data.append(p, n);
            return true;
        });
        return data;
    }

private:
    zip_t* z_;
};

pugi::xml_document parse(const std::string& text) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size())) throw Error("workbook part is no XML");
    return doc;
}

// Parts may carry a namespace prefix on every element ("x:sheetData", as .NET writers do):
// elements are matched by their local name.
const char* localName(const char* name) {
    // "x:sheetData" becomes "sheetData"; a name without a prefix is unchanged.
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

pugi::xml_node child(const pugi::xml_node& n, const char* local) {
    for (auto c : n.children())
        if (c.type() == pugi::node_element && std::strcmp(localName(c.name()), local) == 0) return c;
    return {};
}

template <class F>
void eachChild(const pugi::xml_node& n, const char* local, F&& f) {
    for (auto c : n.children())
        if (c.type() == pugi::node_element && std::strcmp(localName(c.name()), local) == 0) f(c);
}

// The relationship id of a sheet: "r:id", whatever the prefix of its namespace.
std::string relationId(const pugi::xml_node& sheet) {
    for (auto a : sheet.attributes())
        if (std::strchr(a.name(), ':') && std::strcmp(localName(a.name()), "id") == 0) return a.value();
    return {};
}

// Characters a spreadsheet writes as _xHHHH_ (a control character, or a literal "_x" text
// written as _x005F_...) back as they are, in UTF-8.
std::string unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned v = 0;
        // An escape needs "_x", four hex digits and a closing "_", seven characters in all.
        // Anything shorter or malformed is copied as is.
        if (s.compare(i, 2, "_x") == 0 && i + 7 <= s.size() && s[i + 6] == '_' &&
            std::from_chars(s.data() + i + 2, s.data() + i + 6, v, 16).ptr == s.data() + i + 6) {
            // The four hex digits give at most 0xFFFF, so three UTF-8 bytes are always enough. For
            // example, _x00E9_ is 0xE9 and becomes two bytes.
            if (v < 0x80) {
                out += static_cast<char>(v);
            } else if (v < 0x800) {
                out += static_cast<char>(0xC0 | (v >> 6));
                out += static_cast<char>(0x80 | (v & 0x3F));
            } else {
                out += static_cast<char>(0xE0 | (v >> 12));
                out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (v & 0x3F));
            }
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// A part streamed through the XML parser as it is unpacked. Elements reach the handler by
// their local name; the handler may stop the reading.
class XmlStream {
public:
    virtual ~XmlStream() = default;
    void Read(const Zip& zip, const std::string& part) {
        // The handlers get this object through the user data, and the parser is freed when p goes
        // out of scope, even after an exception.
        std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> p(XML_ParserCreate(nullptr), &XML_ParserFree);
        if (!p) throw Error("out of memory");
        parser_ = p.get();
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(
            parser_,
            [](void* self, const XML_Char* name, const XML_Char** attrs) {
                static_cast<XmlStream*>(self)->Start(localName(name), attrs);
            },
            [](void* self, const XML_Char* name) { static_cast<XmlStream*>(self)->End(localName(name)); });
        XML_SetCharacterDataHandler(parser_, [](void* self, const XML_Char* s, int n) {
            static_cast<XmlStream*>(self)->Text(s, static_cast<size_t>(n));
        });
        bool stopped = false;
        zip.Stream(part, [&](const char* data, size_t n) {
            // After Stop, expat reports XML_ERROR_ABORTED. That ends the streaming without error,
            // while any other parse error throws.
            if (XML_Parse(parser_, data, static_cast<int>(n), 0) == XML_STATUS_ERROR) {
                if (XML_GetErrorCode(parser_) == XML_ERROR_ABORTED) {
                    stopped = true;
                    return false;
                }
                throw Error("workbook part is no XML: " + part);
            }
            return true;
        });
        // The final call with isFinal set lets expat report a document that ends unfinished. It is
        // skipped once the handler has stopped the parser.
        if (!stopped && XML_Parse(parser_, nullptr, 0, 1) == XML_STATUS_ERROR &&
            XML_GetErrorCode(parser_) != XML_ERROR_ABORTED)
            throw Error("workbook part is no XML: " + part);
    }

protected:
    virtual void Start(const char* name, const XML_Char** attrs) = 0;
    virtual void End(const char* name) = 0;
    virtual void Text(const char* s, size_t n) = 0;
    void Stop() { XML_StopParser(parser_, XML_FALSE); }
    static const char* Attribute(const XML_Char** attrs, const char* local) {
        for (; attrs && *attrs; attrs += 2)
            if (std::strcmp(localName(attrs[0]), local) == 0 && !std::strchr(attrs[0], ':')) return attrs[1];
        return nullptr;
    }

private:
    XML_Parser parser_ = nullptr;
};

// Which cell styles show a number as a date or time: the built-in date formats, and custom
// formats with day, month, year or hour parts outside quotes and brackets.
std::vector<bool> dateStyles(const Zip& zip) {
    // The result is indexed by a cell style's position in cellXfs, which is what a cell's s
    // attribute refers to. A workbook without styles gives an empty vector, so no cell reads as a
    // date.
    std::vector<bool> dates;
    if (!zip.Has("xl/styles.xml")) return dates;
    auto doc = parse(zip.Entry("xl/styles.xml"));
    std::map<int, bool> custom;
    eachChild(child(doc.document_element(), "numFmts"), "numFmt", [&](const pugi::xml_node& f) {
        const std::string code = f.attribute("formatCode").value();
        bool date = false, quoted = false, bracket = false;
        for (char c : code) {
            // Quoted literals and bracketed sections such as colours or conditions are skipped, so
            // "[Red]0.00" is not a date, but "dd.mm.yyyy" and "h:mm" are.
            if (c == '"') quoted = !quoted;
            else if (c == '[') bracket = true;
            else if (c == ']') bracket = false;
            else if (!quoted && !bracket && std::strchr("dmyhsDMYHS", c)) date = true;
        }
        custom[f.attribute("numFmtId").as_int()] = date;
    });
    eachChild(child(doc.document_element(), "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
        const int id = xf.attribute("numFmtId").as_int();
        const bool builtin = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
        // A custom format with the same id overrides the built-in meaning of that id.
        dates.push_back(custom.count(id) ? custom[id] : builtin);
    });
    return dates;
}

// A date cell as a person reads it: the serial day number (days since 30.12.1899) as
// DD.MM.YYYY, with the time of day when there is one.
std::string dateText(const std::string& raw) {
    double serial = 0;
    auto r = std::from_chars(raw.data(), raw.data() + raw.size(), serial);
    // Text that is not a number, or a serial outside 0 to 2958465, is shown as a plain number
    // instead.
    if (r.ec != std::errc() || r.ptr != raw.data() + raw.size() || serial < 0 || serial > 2958465) return numberText(raw);
    long days = static_cast<long>(serial) - 25569;  // to days since 1.1.1970
    // days to civil date (proleptic Gregorian)
    days += 719468;
    // This is the usual days-to-civil-date conversion using 400-year eras of 146097 days. The era
    // is floored for negative day counts, so serials before 1970 also come out right.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const long y = static_cast<long>(yoe) + era * 400 + (m <= 2);
    char buf[64];
    // The fraction of the day is rounded to whole seconds. For example, .5 gives 43200, shown as
    // 12:00:00. A fraction that rounds to a whole day shows only the date.
    const long seconds = std::lround((serial - std::floor(serial)) * 86400);
    if (seconds == 0 || seconds == 86400)
        std::snprintf(buf, sizeof buf, "%02u.%02u.%04ld", d, m, y);
    else
        std::snprintf(buf, sizeof buf, "%02u.%02u.%04ld %02ld:%02ld:%02ld", d, m, y, seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    return buf;
}

// The sheet's cells up to row `lastRow`; cells that point into the shared strings are noted
// and filled later. Rows and cells without references follow the one before.
class SheetReader : public XmlStream {
public:
    SheetReader(Sheet& sheet, int lastRow, std::vector<bool> dates)
        : sheet_(sheet), lastRow_(lastRow), dates_(std::move(dates)) {}
    std::map<size_t, std::vector<std::pair<int, int>>> sharedCells;

protected:
    void Start(const char* name, const XML_Char** attrs) override {
        if (std::strcmp(name, "sheetData") == 0) {
            inData_ = true;
        } else if (inData_ && std::strcmp(name, "row") == 0) {
            const char* r = Attribute(attrs, "r");
            // A row without r takes the number after the previous row, and column_ restarts at 0
            // so cells without references count from column 1.
            row_ = r ? std::atoi(r) : row_ + 1;
            if (row_ > lastRow_ || row_ > MaxRow) Stop();  // the rows after are never used
            column_ = 0;
        } else if (inData_ && std::strcmp(name, "c") == 0) {
            inCell_ = true;
            cellRow_ = row_;
            cellColumn_ = column_ + 1;
            const char* r = Attribute(attrs, "r");
            // A cell with a bad reference, or one before any row, is skipped without moving
            // column_, so the next unreferenced cell takes the column after the last valid one.
            valid_ = row_ >= 1 && (!r || cellRef(r, cellRow_, cellColumn_)) && cellColumn_ <= MaxColumn;
            if (valid_) column_ = cellColumn_;
            const char* t = Attribute(attrs, "t");
            type_ = t ? t : "";
            const char* style = Attribute(attrs, "s");
            const size_t xf = style ? static_cast<size_t>(std::strtoul(style, nullptr, 10)) : 0;
            // Only a cell with an explicit s attribute can be a date. A style index outside the
            // table means no date.
            date_ = style && xf < dates_.size() && dates_[xf];
            text_.clear();
        } else if (inCell_ && (std::strcmp(name, "v") == 0 || std::strcmp(name, "t") == 0)) {
            collecting_ = true;
        }
    }
    void End(const char* name) override {
        if (std::strcmp(name, "v") == 0 || std::strcmp(name, "t") == 0) {
            collecting_ = false;
        } else if (std::strcmp(name, "c") == 0 && inCell_) {
            inCell_ = false;
            if (valid_) store();
        } else if (std::strcmp(name, "sheetData") == 0) {
            inData_ = false;
            // Nothing after sheetData is needed, so the parse stops there.
            Stop();
        }
    }
    void Text(const char* s, size_t n) override {
        // Text is capped at MaxCellBytes per cell, and any excess from a crafted sheet is dropped.
        if (collecting_ && text_.size() < MaxCellBytes) text_.append(s, std::min(n, MaxCellBytes - text_.size()));
    }

private:
    void store() {
        std::string text;
        // A shared-string cell stores only its index here, to be filled later. An index that does
        // not parse whole drops the cell.
        if (type_ == "s") {
            size_t i = 0;
            auto r = std::from_chars(text_.data(), text_.data() + text_.size(), i);
            if (r.ec == std::errc() && r.ptr == text_.data() + text_.size())
                sharedCells[i].push_back({cellRow_, cellColumn_});
            return;
        }
        if (type_ == "inlineStr" || type_ == "str" || type_ == "e") text = unescaped(text_);
        else if (type_ == "b") text = text_ == "1" ? "TRUE" : "FALSE";
        else if (type_ == "d") text = text_;  // an ISO date written as text
        else text = date_ ? dateText(text_) : numberText(text_);
        // Cells whose text is empty are not stored, so Cell returns Empty for them as for absent
        // ones.
        if (!text.empty()) sheet_.Set(cellRow_, cellColumn_, std::move(text));
    }

    Sheet& sheet_;
    int lastRow_;
    std::vector<bool> dates_;
    bool inData_ = false, inCell_ = false, collecting_ = false, valid_ = false, date_ = false;
    int row_ = 0, column_ = 0, cellRow_ = 0, cellColumn_ = 0;
    std::string type_, text_;
};

// The shared strings the sheet's cells point to, and no more: reading stops after the last.
class SharedStringsReader : public XmlStream {
public:
    SharedStringsReader(Sheet& sheet, const std::map<size_t, std::vector<std::pair<int, int>>>& wanted)
        : sheet_(sheet), wanted_(wanted) {}

protected:
    void Start(const char* name, const XML_Char**) override {
        if (std::strcmp(name, "si") == 0) {
            text_.clear();
            inItem_ = true;
        } else if (inItem_ && std::strcmp(name, "t") == 0) {
            collecting_ = true;
        }
    }
    void End(const char* name) override {
        if (std::strcmp(name, "t") == 0) {
            collecting_ = false;
        } else if (std::strcmp(name, "si") == 0) {
            inItem_ = false;
            // index_ counts si items from 0, the numbering that shared-string cells use.
            if (auto it = wanted_.find(index_); it != wanted_.end()) {
                const std::string text = unescaped(text_);
                if (!text.empty())
                    for (auto [r, c] : it->second) sheet_.Set(r, c, text);
            }
            // The map is ordered, so rbegin is the largest index wanted. Reading stops after that
            // item, and the rest of the part is never unpacked.
            if (wanted_.empty() || index_ >= wanted_.rbegin()->first) Stop();
            ++index_;
        }
    }
    void Text(const char* s, size_t n) override {
        // Rich text splits an item into several t runs, and all of them are appended into one
        // text.
        if (collecting_ && text_.size() < MaxCellBytes) text_.append(s, std::min(n, MaxCellBytes - text_.size()));
    }

private:
    Sheet& sheet_;
    const std::map<size_t, std::vector<std::pair<int, int>>>& wanted_;
    bool inItem_ = false, collecting_ = false;
    size_t index_ = 0;
    std::string text_;
};

Sheet readXlsx(const std::string& path, int lastRow) {
    Zip zip(path);
    if (!zip.Has("xl/workbook.xml")) throw Error("not a workbook");
    auto book = parse(zip.Entry("xl/workbook.xml"));
    auto root = book.document_element();
    // activeTab defaults to 0 when absent. The clamp below turns a negative value into the first
    // sheet and a value too large into the last: activeTab 5 with 3 sheets picks index 2.
    int active = child(child(root, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
    std::vector<std::string> ids;
    eachChild(child(root, "sheets"), "sheet", [&](const pugi::xml_node& s) { ids.push_back(relationId(s)); });
    if (ids.empty()) throw Error("workbook without sheets");
    const std::string id = ids[std::clamp<size_t>(static_cast<size_t>(std::max(active, 0)), 0, ids.size() - 1)];
    auto rels = parse(zip.Entry("xl/_rels/workbook.xml.rels"));
    std::string target;
    eachChild(rels.document_element(), "Relationship", [&](const pugi::xml_node& r) {
        if (id == r.attribute("Id").value()) target = r.attribute("Target").value();
    });
    if (target.empty()) throw Error("workbook sheet not found");
    // A leading "/" is absolute within the package. Otherwise the target is relative to xl/, so
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
    if (target[0] == '/') target.erase(0, 1);
    else target = "xl/" + target;

    Sheet sheet;
    SheetReader cells(sheet, lastRow, dateStyles(zip));
    cells.Read(zip, target);
    // The shared strings are read only when some cell points into them and the part exists.
    // Without the part, those cells stay empty.
    if (!cells.sharedCells.empty() && zip.Has("xl/sharedStrings.xml"))
        SharedStringsReader(sheet, cells.sharedCells).Read(zip, "xl/sharedStrings.xml");
    return sheet;
}

}  // namespace

const std::string& Sheet::Cell(int row, int column) const {
    auto it = cells_.find({row, column});
    return it == cells_.end() ? Empty : it->second;
}

Sheet Read(const std::string& path, int lastRow) {
    // Only the first four bytes are read, to choose the format. The file is closed before the
    // chosen reader reopens it by path.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Error(std::strerror(errno));
    unsigned char magic[4] = {};
    size_t n = std::fread(magic, 1, 4, f);
    std::fclose(f);
    if (n == 4 && magic[0] == 'P' && magic[1] == 'K') return readXlsx(path, lastRow);
    if (n == 4 && magic[0] == 0xD0 && magic[1] == 0xCF && magic[2] == 0x11 && magic[3] == 0xE0) return ReadXls(path);
    throw Error("not a workbook");
}

struct Writer::Impl {
    std::string path;
    lxw_workbook* book = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* text = nullptr;
    std::map<int, size_t> widths;
    // Widths are counted in bytes of text, so a multi-byte UTF-8 character counts more than once.
    void note(int column, size_t length) { widths[column] = std::max(widths[column], length); }
};

Writer::Writer(const std::string& path) : d(std::make_unique<Impl>()) {
    // The library finds out that it cannot write only when the workbook is closed, and then
    // prints its own message on standard error: a target that cannot be written is refused here,
    // with the system's reason.
    {
        std::error_code ec;
        const std::filesystem::path target(path);
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        const bool exists = std::filesystem::exists(target, ec);
        // An existing file must itself be writable. Otherwise its folder must be, and "." stands
        // in when the path has no folder part. The error carries the system's reason.
        if (::access((exists ? target : folder).c_str(), W_OK) != 0) throw Error(path + ": " + std::strerror(errno));
    }
    d->path = path;
    d->book = workbook_new(path.c_str());
    if (!d->book) throw Error("cannot create workbook");
    d->sheet = workbook_add_worksheet(d->book, nullptr);
    d->text = workbook_add_format(d->book);
    // "@" is the text number format, so a cell written with it stays text when edited, such as a
    // code with leading zeros.
    format_set_num_format(d->text, "@");
}

Writer::~Writer() {
    // Save sets book to null, so a workbook that was saved is not closed a second time here.
    if (d->book) workbook_close(d->book);  // an unsaved workbook is still released
}

void Writer::Text(int row, int column, const std::string& text, bool textFormat) {
    // Rows and columns are 1-based for callers and 0-based for the library.
    worksheet_write_string(d->sheet, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1),
                           text.c_str(), textFormat ? d->text : nullptr);
    d->note(column, text.size());
}

void Writer::Number(int row, int column, double value) {
    worksheet_write_number(d->sheet, static_cast<lxw_row_t>(row - 1), static_cast<lxw_col_t>(column - 1), value,
                           nullptr);
    // A number's width is counted from the same text that reading produces for it.
    d->note(column, db::formatFloat(value).size());
}

void Writer::FitColumns() {
    for (auto [column, length] : d->widths)
        worksheet_set_column(d->sheet, static_cast<lxw_col_t>(column - 1), static_cast<lxw_col_t>(column - 1),
                             std::min<double>(static_cast<double>(length) + 2, 100), nullptr);
}

void Writer::Save() {
    lxw_error e = workbook_close(d->book);
    // book is cleared before the error check, so even after a failed close the destructor does not
    // close it again.
    d->book = nullptr;
    if (e != LXW_NO_ERROR) throw Error(d->path + ": " + lxw_strerror(e));
}

}  // namespace workbook
