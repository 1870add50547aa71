#include "Labels.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <QTextLayout>

#include <zint.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace labels {

namespace {

struct Grid {
    double pageW, pageH;     // mm
    int columns, rows;
    double labelW, labelH;   // mm
    double left, top;        // the first label's corner, mm
};

Grid gridOf(Layout l) {
    switch (l) {
    case Layout::A4_3x8:
        return {210, 297, 3, 8, 70, 37, 0, (297 - 8 * 37) / 2.0};
    case Layout::A4_2x7:
        return {210, 297, 2, 7, 105, 42, 0, (297 - 7 * 42) / 2.0};
    case Layout::Roll58x40:
        break;
    }
    return {58, 40, 1, 1, 58, 40, 0, 0};
}

// "12,50 €": the shop's decimal comma and the euro sign.
QString money(double v) { return QString::number(v, 'f', 2).replace('.', ',') + QString::fromUtf8(" €"); }

// The module: 0.375 mm is three dots of a 203 dpi label printer (at 0.33 mm, the nominal size,
// bars fall between its dots and an EAN-8 failed to scan); 0.25 mm, two dots at 203 dpi and three
// at 300 dpi, is the narrowest a long code is drawn with.
constexpr double NominalModule = 0.375, NarrowestModule = 0.25;
// The quiet zone each side, in modules (Code 128 asks ten, EAN-13 eleven left, seven right).
constexpr int QuietModules = 11;

struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// The bar code drawn in `box` (mm), its bars `module` mm wide at most, centred, with its digits
// under it. False when it does not fit at the narrowest module.
bool drawBarcode(QPainter& p, double k, const QRectF& box, const Label& label) {
    const Symbol s = symbolOf(label.barcode);
    std::unique_ptr<zint_symbol, SymbolDeleter> z(ZBarcode_Create());
    if (!z) throw std::runtime_error("libzint: no memory");
    z->symbology = s.symbology;
    z->show_hrt = 1;
    z->input_mode = DATA_MODE;
    const int rc = ZBarcode_Encode_and_Buffer_Vector(z.get(), reinterpret_cast<const unsigned char*>(s.data.data()),
                                                     static_cast<int>(s.data.size()), 0);
    if (rc >= ZINT_ERROR)
        throw std::runtime_error("Artikal " + std::to_string(label.code) + ": bar kod '" + label.barcode +
                                 "' se ne moze nacrtati (" + z->errtxt + ")");
    const zint_vector* v = z->vector;
    // The vector's unit is one module (scale 1: a module is 2 units in libzint 2.11? measured
    // from the symbol's width in modules instead, whatever the version).
    const double unitsPerModule = v->width > 0 && z->width > 0 ? static_cast<double>(v->width) / (z->width + 0.0) : 1;
    const double modulesWide = v->width / unitsPerModule + 2.0 * QuietModules;
    double module = std::min(NominalModule, box.width() / modulesWide);
    if (module < NarrowestModule) return false;
    const double mm = module / unitsPerModule;  // mm per vector unit
    // The bars' height: what the box leaves under them for the digits.
    const double fullH = v->height * mm;
    const double scaleY = fullH > 0 ? std::min(1.0, box.height() / fullH) : 1;
    const double x0 = box.left() + (box.width() - v->width * mm) / 2, y0 = box.top();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    for (const zint_vector_rect* r = v->rectangles; r; r = r->next)
        p.drawRect(QRectF((x0 + r->x * mm) * k, (y0 + r->y * mm * scaleY) * k, r->width * mm * k,
                          r->height * mm * scaleY * k));
    p.setPen(Qt::black);
    for (const zint_vector_string* t = v->strings; t; t = t->next) {
        QFont f("Liberation Sans");
        f.setPixelSize(std::max(1, static_cast<int>(t->fsize * mm * scaleY * k)));
        p.setFont(f);
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(t->text), t->length);
        const double w = QFontMetricsF(f).horizontalAdvance(text);
        double x = (x0 + t->x * mm) * k;
        if (t->halign == 0) x -= w / 2;
        else if (t->halign == 2) x -= w;
        p.drawText(QPointF(x, (y0 + t->y * mm * scaleY) * k), text);
    }
    return true;
}

// The labels' type, `points` high at `k` device units per mm.
QFont labelFont(double points, double k, bool bold) {
    QFont f("Liberation Sans");
    f.setPixelSize(std::max(1, static_cast<int>(points * 25.4 / 72.0 * k)));
    f.setBold(bold);
    return f;
}

// The name in `box`: on as many lines as fit, the last ended with "…" when the rest does not.
void drawName(QPainter& p, double k, const QRectF& box, const QString& name, double points) {
    const QFont f = labelFont(points, k, true);
    p.setFont(f);
    const QFontMetricsF m(f);
    const int lines = std::max(1, static_cast<int>(box.height() * k / m.lineSpacing()));
    const std::vector<std::string> shown = fitName(name.toStdString(), f, box.width() * k, lines);
    for (size_t i = 0; i < shown.size(); ++i)
        p.drawText(QPointF(box.left() * k, box.top() * k + m.ascent() + static_cast<double>(i) * m.lineSpacing()),
                   QString::fromStdString(shown[i]));
}

// `s` at (x, y) mm, `points` high; right-aligned in `width` when asked. Its width in mm.
double drawText(QPainter& p, double k, double x, double y, double points, const QString& s, bool bold = false,
                Qt::Alignment align = Qt::AlignLeft, double width = 0) {
    const QFont f = labelFont(points, k, bold);
    p.setFont(f);
    const QFontMetricsF m(f);
    const double wide = m.horizontalAdvance(s);
    double left = x * k;
    if (align & Qt::AlignRight) left = (x + width) * k - wide;
    p.drawText(QPointF(left, y * k + m.ascent()), s);
    return wide / k;
}

// The price in force, as large as `height` mm allows and right-aligned in `width`; a reduction's
// white on black, so that it stands out on a monochrome label printer too.
void drawPrice(QPainter& p, double k, double x, double y, double width, double height, const Label& l) {
    const double points = height * 72 / 25.4 * 0.62;
    const QString text = money(l.price);
    if (!l.regular) {
        drawText(p, k, x, y, points, text, true, Qt::AlignRight, width);
        return;
    }
    const double textW = QFontMetricsF(labelFont(points, k, true)).horizontalAdvance(text) / k, margin = 1.0;
    const QRectF box((x + width - textW - 2 * margin) * k, (y - 0.3) * k, (textW + 2 * margin) * k, (height * 0.78) * k);
    p.fillRect(box, Qt::black);
    p.setPen(Qt::white);
    drawText(p, k, x, y, points, text, true, Qt::AlignRight, width - margin);
    p.setPen(Qt::black);
}

// One label in the rectangle at (x, y), w x h mm.
void drawLabel(QPainter& p, double k, double x, double y, double w, double h, const Label& l) {
    const double pad = 2.5, inner = w - 2 * pad;
    const bool small = h < 40.5 && w < 60;
    // The wide labels have room: larger type, the details beside the bar code.
    const bool wide = w >= 90;
    const double type = wide ? 1.2 : 1.0, small7 = 6.5 * type, lineH = 2.75 * type;
    double top = y + pad;
    const double nameH = h * 0.22;
    drawName(p, k, QRectF(x + pad, top, inner, nameH), QString::fromUtf8(l.name.c_str()), (small ? 8.5 : 9.5) * type);
    top += nameH + 0.5;
    // The price in force, large, at the right; its unit price at the left.
    const double priceH = h * 0.26;
    drawPrice(p, k, x + pad, top, inner, priceH, l);
    if (l.unitPrice) drawText(p, k, x + pad, top, small7, money(*l.unitPrice) + "/" + QString::fromStdString(l.unit));
    if (!l.validFrom.empty())
        // Put on the shelf ahead: under the price, from when it holds.
        drawText(p, k, x + pad, top + priceH - 2.6, small7, "Vrijedi od " + QString::fromStdString(l.validFrom), true,
                 Qt::AlignRight, inner);
    top += priceH + 0.5;
    // A reduction's details: on a narrow label under the price, on a wide one left of the bar code.
    std::vector<QString> details;
    if (l.regular) {
        details.push_back("Redovna cijena: " + money(*l.regular));
        if (l.lowest30) details.push_back(QString::fromUtf8("Najniža cijena u zadnjih 30 dana: ") + money(*l.lowest30));
        if (!l.until.empty()) details.push_back("Akcija do " + QString::fromStdString(l.until));
    }
    const double codeY = y + h - pad - 2.6;
    double detailsW = 0;
    for (const QString& line : details) {
        detailsW = std::max(detailsW, drawText(p, k, x + pad, top, small7, line));
        top += lineH;
    }
    if (wide && !details.empty()) top -= lineH * static_cast<double>(details.size());
    drawText(p, k, x + pad, codeY, small7, QString::fromUtf8("Šifra ") + QString::number(l.code));
    if (!l.barcode.empty()) {
        const double left = wide && !details.empty() ? detailsW + 2 : 11 * type;
        const QRectF box(x + pad + left, top, inner - left, y + h - pad - top);
        if (!drawBarcode(p, k, box, l))
            drawText(p, k, box.left(), box.top(), small7, QString::fromStdString(l.barcode));
    }
}

}  // namespace

std::vector<std::string> fitName(const std::string& utf8, const QFont& font, double width, int lines) {
    const QString name = QString::fromStdString(utf8).simplified();
    const QFontMetricsF m(font);
    QTextLayout layout(name, font);
    layout.beginLayout();
    QStringList shown;
    int used = 0;
    while (static_cast<int>(shown.size()) < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        shown << name.mid(line.textStart(), line.textLength()).trimmed();
        used = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // A word longer than the line, or more words than lines: the last line ends with "…".
    if (!shown.isEmpty() && (used < name.size() || m.horizontalAdvance(shown.back()) > width))
        shown.back() = m.elidedText(shown.back() + (used < name.size() ? " " + name.mid(used).trimmed() : QString()),
                                    Qt::ElideRight, width);
    for (QString& line : shown)
        if (m.horizontalAdvance(line) > width) line = m.elidedText(line, Qt::ElideRight, width);
    std::vector<std::string> out;
    for (const QString& line : shown) out.push_back(line.toStdString());
    return out;
}

std::optional<Layout> layoutNamed(const std::string& name) {
    if (name == "a4-3x8") return Layout::A4_3x8;
    if (name == "a4-2x7") return Layout::A4_2x7;
    if (name == "roll-58x40") return Layout::Roll58x40;
    return std::nullopt;
}

bool isUnit(const std::string& unit) {
    for (const char* u : {"kg", "g", "l", "ml", "m", "kom"})
        if (unit == u) return true;
    return false;
}

std::optional<double> unitPriceOf(double price, double net, const std::string& unit, std::string& unitText,
                                  bool per100) {
    if (!(net > 0) || !isUnit(unit)) return std::nullopt;
    // The quantity in the unit the price is per.
    double per = net;
    unitText = unit;
    const bool weight = unit == "kg" || unit == "g", volume = unit == "l" || unit == "ml";
    if (weight || volume) {
        const double small = unit == "g" || unit == "ml" ? net : net * 1000;  // in g or ml
        per = per100 ? small / 100 : small / 1000;
        unitText = per100 ? (weight ? "100 g" : "100 ml") : (weight ? "kg" : "l");
    }
    return std::round(price / per * 100) / 100;
}

bool eanCheckDigitRight(const std::string& digits) {
    if (digits.size() != 13 && digits.size() != 8) return false;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Weights 3 and 1 from the digit next to the check digit leftwards.
    int sum = 0;
    const size_t n = digits.size() - 1;
    for (size_t i = 0; i < n; ++i) sum += (digits[n - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return (10 - sum % 10) % 10 == digits[n] - '0';
}

Symbol symbolOf(const std::string& barcode) {
    // libzint takes an EAN's digits without the check digit, which it computes.
    if (eanCheckDigitRight(barcode)) return {BARCODE_EANX, barcode.substr(0, barcode.size() - 1)};
    return {BARCODE_CODE128, barcode};
}

void pageSize(Layout layout, double& width, double& height) {
    const Grid g = gridOf(layout);
    width = g.pageW;
    height = g.pageH;
}

void render(QPagedPaintDevice& device, const std::vector<Label>& all, Layout layout) {
    const Grid g = gridOf(layout);
    QPainter p(&device);
    if (!p.isActive()) throw std::runtime_error("the labels cannot be drawn");
    const double k = device.logicalDpiX() / 25.4;  // device units per mm
    const int perPage = g.columns * g.rows;
    for (size_t i = 0; i < all.size(); ++i) {
        const int at = static_cast<int>(i % static_cast<size_t>(perPage));
        if (i > 0 && at == 0) device.newPage();
        const double x = g.left + (at % g.columns) * g.labelW, y = g.top + (at / g.columns) * g.labelH;
        drawLabel(p, k, x, y, g.labelW, g.labelH, all[i]);
    }
}

void savePdf(const std::string& path, const std::vector<Label>& all, Layout layout) {
    // The PDF writer says nothing when it cannot write: the file is tried first.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fclose(f);
    } else {
        throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    const Grid g = gridOf(layout);
    QPdfWriter pdf(QString::fromStdString(path));
    pdf.setPageSize(QPageSize(QSizeF(g.pageW, g.pageH), QPageSize::Millimeter));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(1200);
    pdf.setTitle("Etikete");
    render(pdf, all, layout);
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == 0 || ec)
        throw std::runtime_error(path + ": " + (ec ? ec.message() : std::string("nothing was written")));
}

}  // namespace labels
