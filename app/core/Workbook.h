// The spreadsheet side of export and import, on libraries instead of a spreadsheet
// application: .xlsx written with libxlsxwriter and read with libzip and expat (streamed),
// legacy .xls read with freexl in a child process. Texts here are UTF-8.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace workbook {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The active sheet of a workbook, its cells as texts: numbers in their shortest exact form,
// an empty cell as "". Rows and columns count from 1.
class Sheet {
public:
    const std::string& Cell(int row, int column) const;
    void Set(int row, int column, std::string text) { cells_[{row, column}] = std::move(text); }
    const std::map<std::pair<int, int>, std::string>& Cells() const { return cells_; }
    // The last row with a cell (0: none).
    int LastRow() const { return cells_.empty() ? 0 : cells_.rbegin()->first.first; }

private:
    std::map<std::pair<int, int>, std::string> cells_;
};

// Reads the active sheet of an .xlsx or .xls file, rows 1 to `lastRow` (an .xlsx is read no
// further than that). Throws Error when the file cannot be opened or is no workbook.
// The largest sheet a workbook can hold.
constexpr int MaxColumn = 16384, MaxRow = 1048576;

Sheet Read(const std::string& path, int lastRow = MaxRow);
// A legacy .xls workbook, read in a child process (its reader is not safe on damaged files).
Sheet ReadXls(const std::string& path);

// A new .xlsx workbook with one sheet.
class Writer {
public:
    explicit Writer(const std::string& path);  // throws Error
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // A text cell; with `textFormat` the cell's number format is "@" (text).
    void Text(int row, int column, const std::string& text, bool textFormat = false);
    void Number(int row, int column, double value);
    // Widths fitted to the longest content of each column.
    void FitColumns();
    void Save();  // throws Error

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace workbook
