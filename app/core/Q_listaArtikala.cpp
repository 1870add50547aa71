/*
 * Renders the shop's article list as an A4 document and exports the same rows as CSV, fixed-width
 * text or a workbook. Render paints through Canvas in millimetres on a 0.1 mm logical grid: a
 * title band on the first page, read from the header table, then column headers, one detail row
 * per article and a footer with the page number on every page. The three file exports share
 * eachArticle, so every format gets the same fields and the same two-decimal price. Every save
 * except the workbook first checks that the path opens for writing.
 */
#include "Q_listaArtikala.h"

#include <QDate>
#include <QPainter>
#include <QPdfWriter>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "DM_db_source.h"
#include "Workbook.h"

namespace {

// Page geometry in millimetres.
constexpr double PageWidth = 210, PageHeight = 297;
constexpr double MarginTop = 8, MarginBottom = 8, MarginSide = 12.7;
// The detail band is each article's row height; a row that would reach into the footer band starts
// a new page.
constexpr double TitleBand = 46.1, HeaderBand = 7.9, DetailBand = 4.4, FooterBand = 4.8;

const char* const Regular = "Liberation Sans";
const char* const Narrow = "Liberation Sans Narrow";

// A null price prints as nothing; any other prints with two decimals, so 12.5 becomes "12.50".
std::string price(const db::Value& v) {  // "########0.00"
    if (v.isNull()) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v.asFloat());
    return buf;
}

// Draws in millimetres from the left edge of the printable width and from a band's top.
class Canvas {
public:
    // Units per millimetre; Render passes 10 because its logical window counts tenths of a
    // millimetre.
    Canvas(QPainter& p, double unitsPerMm) : p_(p), k_(unitsPerMm) {}
    void font(const char* family, double points) {
        QFont f(family);
        // Points become millimetres (×25.4/72) and then units: 11 points is about 3.88 mm, so 38
        // units at 10 per mm, never less than 1.
        f.setPixelSize(std::max(1, static_cast<int>(points * 25.4 / 72.0 * k_)));
        p_.setFont(f);
    }
    void text(double top, double left, double width, double height, Qt::Alignment align, const QString& s) {
        p_.drawText(QRectF(x(left), y(top), width * k_, height * k_), align | Qt::AlignTop | Qt::TextSingleLine, s);
    }
    // A title that must show whole: drawn smaller (down to 6 points) until it fits its box.
    void fittedText(double top, double left, double width, double height, Qt::Alignment align, const QString& s,
                    const char* family, double points) {
        // Shrinks by half a point at a time; at 6 points it draws even if it still overflows.
        font(family, points);
        while (points > 6 && p_.fontMetrics().horizontalAdvance(s) > width * k_) font(family, points -= 0.5);
        text(top, left, width, height, align, s);
        // Leaves the font at 11 points, so a caller must set its own font before drawing anything
        // else.
        font(family, 11);
    }
    void line(double top, Qt::PenStyle style, QColor color) {
        QPen pen(color);
        pen.setStyle(style);
        pen.setWidthF(0.2 * k_);
        p_.setPen(pen);
        // Spans the printable width from one side margin to the other, 0.2 mm thick, and then
        // resets the pen to black.
        p_.drawLine(QPointF(x(0), y(top)), QPointF(x(PageWidth - 2 * MarginSide), y(top)));
        p_.setPen(Qt::black);
    }

private:
    double x(double mm) const { return (MarginSide + mm) * k_; }
    // Only x adds the side margin; y is measured from the sheet's top, so callers pass tops that
    // already include the top margin.
    double y(double mm) const { return mm * k_; }
    QPainter& p_;
    double k_;
};

}  // namespace

void TrepLA::Render(QPagedPaintDevice& device) {
    db::Table& articles = dm_.froba;
    db::Table& header = dm_.f_objekat;
    header.open();
    QPainter painter(&device);
    // Logical units: 0.1 mm over the whole sheet.
    const QRect page = painter.viewport();
    // Mapping the whole sheet (2100 × 2970) onto the device's viewport makes the coordinates
    // independent of the writer's resolution.
    painter.setWindow(0, 0, static_cast<int>(PageWidth * 10), static_cast<int>(PageHeight * 10));
    painter.setViewport(page);
    Canvas c(painter, 10);

    // Where the footer band starts: 297 − 8 − 4.8 = 284.2 mm.
    const double bottom = PageHeight - MarginBottom - FooterBand;
    int pageNo = 1;
    double top = MarginTop;
    // Drawn with the current page number, so it must run before the page number is incremented.
    auto footer = [&] {
        const double f = PageHeight - MarginBottom - FooterBand;
        c.line(f, Qt::SolidLine, Qt::black);
        c.font(Regular, 7);
        c.text(f + 0.5, 0.7, 56.7, FooterBand, Qt::AlignLeft, "ZENTOR fiskalni program - sifarnik roba");
        c.font(Narrow, 8);
        c.text(f + 0.5, 160.3, 24.3, FooterBand, Qt::AlignRight, QString("Strana %1").arg(pageNo));
    };
    auto columnHeader = [&] {
        c.fittedText(top, 0, 18.5, HeaderBand, Qt::AlignLeft, "Sifra Robe", Regular, 11);
        c.fittedText(top, 19.5, 29.8, HeaderBand, Qt::AlignLeft, "Barcode", Regular, 11);
        c.fittedText(top, 50.3, 82.0, HeaderBand, Qt::AlignLeft, "Naziv", Regular, 11);
        c.fittedText(top, 133.3, 9.9, HeaderBand, Qt::AlignHCenter, "Grupa", Regular, 11);
        c.fittedText(top, 145.2, 21.5, HeaderBand, Qt::AlignHCenter, "Poreska stopa", Regular, 11);
        c.fittedText(top, 168.7, 15.2, HeaderBand, Qt::AlignRight, "Cijena", Regular, 11);
        // The header moves `top` down, so the rows follow it on every page.
        top += HeaderBand;
    };

    // Title band, first page only.
    const char* lines[] = {"F_NAZIV_FIRME", "F_ADRESA_FIRME", "F_TEL_BROJ", "F_NAZIV_OBJEKTA", "F_STAT_BROJ"};
    // Each header line's offset below the title band's top.
    const double at[] = {0.2, 6.0, 11.7, 17.4, 23.2};
    c.font(Regular, 10);
    for (int i = 0; i < 5; ++i)
        c.text(top + at[i], 0, 120, 6, Qt::AlignLeft,
               header.isEmpty() ? QString() : text(header.fieldByName(lines[i]).asString()));
    c.font(Narrow, 9);
    c.text(top, 139.3, 45.2, 6, Qt::AlignRight, "Datum stampe: " + QDate::currentDate().toString("dd.MM.yyyy"));
    c.font(Regular, 16);
    c.text(top + 31.3, 59.3, 65.9, 9, Qt::AlignHCenter, "Lista artikala fiskalne kase");
    top += TitleBand;
    columnHeader();

    for (int r = 0; r < articles.recordCount(); ++r) {
        // A row at top 280 would end at 284.4, past 284.2, so the footer closes the page and the
        // row starts the next page under fresh column headers.
        if (top + DetailBand > bottom) {
            footer();
            device.newPage();
            ++pageNo;
            top = MarginTop;
            columnHeader();
        }
        c.font(Regular, 8);
        auto v = [&](const char* f) { return articles.valueAt(r, articles.columnIndex(f)); };
        c.text(top, 1.1, 17.4, DetailBand, Qt::AlignLeft, QString::fromStdString(v(db::col::ArticleCode).asString()));
        c.text(top, 19.8, 29.3, DetailBand, Qt::AlignLeft, text(v(db::col::Barcode).asString()));
        c.text(top, 50.5, 81.4, DetailBand, Qt::AlignLeft, text(v(db::col::ArticleName).asString()));
        c.text(top, 133.2, 9.9, DetailBand, Qt::AlignHCenter, QString::fromStdString(v(db::col::GroupNumber).asString()));
        c.text(top, 145.1, 21.6, DetailBand, Qt::AlignHCenter, QString::fromStdString(v(db::col::Rate).asString()));
        c.text(top, 168.7, 15.2, DetailBand, Qt::AlignRight, QString::fromStdString(price(v(db::col::Price))));
        // A dotted separator drawn 3.3 mm into the row.
        c.line(top + 3.3, Qt::DotLine, Qt::gray);
        top += DetailBand;
    }
    // The last page gets its footer here, because the loop only closes pages it leaves.
    footer();
}

namespace {
// A file that can be written, or why not (the path and the system's reason).
void requireWritable(const std::string& path) {
    // Opening with "wb" creates or empties the file; a failure throws with the path and the
    // system's reason.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error(path + ": " + std::strerror(errno));
    std::fclose(f);
}
}  // namespace

void TrepLA::SavePdf(const std::string& path) {
    requireWritable(path);  // the PDF writer itself says nothing when it cannot write
    QPdfWriter pdf(QString::fromStdString(path));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(600);
    pdf.setTitle("Lista Artikala");
    Render(pdf);
    std::error_code ec;
    // A file that is still empty after rendering, or that cannot be measured, counts as a failed
    // write.
    if (std::filesystem::file_size(path, ec) == 0 || ec)
        throw std::runtime_error(path + ": " + (ec ? ec.message() : std::string("nothing was written")));
}

namespace {
template <class Line>
void eachArticle(Tdm_db& dm, Line line) {
    db::Table& t = dm.froba;
    for (int r = 0; r < t.recordCount(); ++r) {
        auto v = [&](const char* f) { return t.valueAt(r, t.columnIndex(f)); };
        line(v(db::col::ArticleCode).asString(), v(db::col::Barcode).asString(), v(db::col::ArticleName).asString(),
             v(db::col::GroupNumber).asString(), v(db::col::Rate).asString(), price(v(db::col::Price)));
    }
}
}  // namespace

void TrepLA::SaveCsv(const std::string& path) {
    requireWritable(path);
    std::ofstream f(path, std::ios::binary);
    f << "Sifra Robe,Barcode,Naziv,Grupa,Poreska stopa,Cijena\n";
    eachArticle(dm_, [&](auto code, auto bar, auto name, auto group, auto rate, auto cost) {
        QString n = text(name);
        // Only the name is quoted: a name holding a comma or a quote is enclosed in quotes, with
        // inner quotes doubled, so 12" TV becomes "12"" TV".
        if (n.contains(',') || n.contains('"')) n = '"' + n.replace("\"", "\"\"") + '"';
        f << code << ',' << bar << ',' << n.toStdString() << ',' << group << ',' << rate << ',' << cost << '\n';
    });
    // Any failed write on the stream shows here, after all rows have been written.
    if (!f) throw std::runtime_error("Cannot write " + path);
}

void TrepLA::SaveText(const std::string& path) {
    requireWritable(path);
    std::ofstream f(path, std::ios::binary);
    f << "Lista artikala fiskalne kase\n\n";
    eachArticle(dm_, [&](auto code, auto bar, auto name, auto group, auto rate, auto cost) {
        char line[256];
        // The widths are minimums: a longer value pushes the following columns right, and snprintf
        // cuts the line at 255 characters.
        std::snprintf(line, sizeof line, "%-10s %-14s %-32s %5s %5s %12s\n", code.c_str(), bar.c_str(),
                      text(name).toStdString().c_str(), group.c_str(), rate.c_str(), cost.c_str());
        f << line;
    });
    if (!f) throw std::runtime_error("Cannot write " + path);
}

void TrepLA::SaveWorkbook(const std::string& path) {
    // Unlike the other saves, this one does not check the path first.
    workbook::Writer w(path);
    const char* titles[] = {"Sifra Robe", "Barcode", "Naziv", "Grupa", "Poreska stopa", "Cijena"};
    for (int c = 0; c < 6; ++c) w.Text(1, c + 1, titles[c]);
    // Row 1 holds the titles, so the articles start at row 2.
    int row = 1;
    eachArticle(dm_, [&](auto code, auto bar, auto name, auto group, auto rate, auto cost) {
        ++row;
        w.Text(row, 1, code);
        w.Text(row, 2, bar, true);
        w.Text(row, 3, text(name).toStdString());
        w.Text(row, 4, group);
        w.Text(row, 5, rate);
        w.Text(row, 6, cost);
    });
    w.FitColumns();
    w.Save();
}
