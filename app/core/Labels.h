// Shelf labels: A4 sheets of 3 x 8 (70 x 37 mm) or 2 x 7 (105 x 42 mm) labels, or a 58 x 40 mm
// roll; each with the name (wrapped, or ended with "…" when it still does not fit), the price in
// force large (in euro, with a decimal comma), the unit price, the article's code and its bar
// code, and on a temporary reduction the reduced price white on black, the regular price, the
// lowest price of the 30 days before the reduction and its end with its hour. The wide labels
// put the details beside the bar code and use larger type. Bar
// codes are encoded by libzint and drawn from its vector output with Qt's painter, in
// millimetres: EAN-13 or EAN-8 where the stored code is one (its check digit right), Code 128
// otherwise.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QFont;
class QPainter;
class QPagedPaintDevice;
class QRectF;

namespace labels {

enum class Layout { A4_3x8, A4_2x7, Roll58x40 };
// "a4-3x8", "a4-2x7", "roll-58x40".
std::optional<Layout> layoutNamed(const std::string& name);

struct Label {
    int code = 0;
    std::string name;     // UTF-8
    std::string barcode;  // as stored ("": none drawn)
    double price = 0;     // in force
    std::optional<double> unitPrice;
    std::string unit;     // what the unit price is per: "kg", "l", "m", "100 g", "100 ml", "kom"
    // A temporary reduction: the price it reduces, the lowest price of the 30 days before it
    // started, and its end ("DD.MM.YYYY HH:MM").
    std::optional<double> regular, lowest30;
    std::string until;
    // A price that is not yet in force: from when ("DD.MM.YYYY HH:MM"; empty: in force now).
    std::string validFrom;
};

// The units of measure an article's net quantity may have.
bool isUnit(const std::string& unit);
// The unit price of `price` for `net` of `unit`: per kg for kg and g, per l for l and ml (with
// `per100`: per 100 g, per 100 ml), per m, per piece for kom; `unitText` gets what it is per. None
// without a quantity.
std::optional<double> unitPriceOf(double price, double net, const std::string& unit, std::string& unitText,
                                  bool per100 = false);

// The symbology libzint is given for a stored bar code (its constants) and the data it encodes.
struct Symbol {
    int symbology = 0;
    std::string data;
};
Symbol symbolOf(const std::string& barcode);
// Whether `digits` (12 + 1 or 7 + 1 digits) carries the right EAN check digit.
bool eanCheckDigitRight(const std::string& digits);

// Every label, page after page (or one label a page on the roll). Throws std::runtime_error when
// a bar code cannot be encoded (it names the article) or the file cannot be written.
void render(QPagedPaintDevice& device, const std::vector<Label>& labels, Layout layout);
void savePdf(const std::string& path, const std::vector<Label>& labels, Layout layout);
// A name on at most `lines` lines of `width` (in the font's units): wrapped at spaces, the last
// line ended with "…" when the rest does not fit.
std::vector<std::string> fitName(const std::string& name, const QFont& font, double width, int lines);
// The page size of a layout, in millimetres.
void pageSize(Layout layout, double& width, double& height);

}  // namespace labels
