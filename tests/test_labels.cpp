// Shelf labels: bar codes that scan back to the stored code from a 300 dpi rendering of the PDF
// (EAN-13, EAN-8 and Code 128 alike), names that wrap or end with "…", and the labels command.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "Labels.h"
#include "TestSupport.h"

namespace {

// `first` digits with the EAN check digit that makes them whole.
std::string withCheckDigit(const std::string& first) {
    // Digits are weighted from the right end: 3 for the last digit, then 1, then 3, and so on. The
    // check digit is whatever brings the sum up to a multiple of ten. For "4001234" the sum is
    // 4·3+3+2·3+1+0+0+4·3 = 34, so the check digit is (10−4)%10 = 6, giving "40012346". The outer
    // %10 turns a sum that already ends in 0 into the digit 0 rather than 10.
    int sum = 0;
    const size_t n = first.size();
    for (size_t i = 0; i < n; ++i) sum += (first[n - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return first + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// A code counts as EAN only when it has EAN length, is all digits and has a correct check digit.
// "3870001000011" should end in 2, "40012345" should end in 6, and the letter, 5-digit and
// 14-digit codes fail on form. All of these fall back to Code 128 unchanged.
TEST(Labels, TheSymbologyFollowsTheStoredCode) {
    const struct {
        std::string code;
        bool ean;
    } cases[] = {
        {withCheckDigit("387000100001"), true}, {withCheckDigit("4001234"), true},
        {"3870001000011", false},  // a wrong check digit: Code 128, as stored
        {"40012345", false},       {"ABC-123", false}, {"12345", false}, {"12345678901234", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(labels::eanCheckDigitRight(c.code), c.ean) << c.code;
        const labels::Symbol s = labels::symbolOf(c.code);
        // An EAN symbol carries the code without its last digit, which the symbology adds back
        // itself. A Code 128 symbol carries the whole stored text.
        EXPECT_EQ(s.data, c.ean ? c.code.substr(0, c.code.size() - 1) : c.code) << c.code;
    }
}

// The price is divided by the net quantity converted to kg, l, m or pieces. For example, 4.50 for
// 500 g is 4.50/0.5 = 9.00 per kg. The per-100 option divides by tenths of that instead, giving
// 0.90 per 100 g. It only changes grams, kilograms and millilitres: metres and "kom" keep their
// per-unit price even when per100 is set.
TEST(Labels, TheUnitPriceIsPerKgLitreMetreOrPieceOrPer100) {
    const struct {
        double price, net;
        const char* unit;
        bool per100;
        double expected;
        const char* per;
    } cases[] = {
        {4.50, 500, "g", false, 9.00, "kg"},    {4.50, 500, "g", true, 0.90, "100 g"},
        {2.40, 1.5, "kg", false, 1.60, "kg"},   {2.40, 1.5, "kg", true, 0.16, "100 g"},
        {1.20, 750, "ml", false, 1.60, "l"},    {1.20, 750, "ml", true, 0.16, "100 ml"},
        {3.00, 2, "l", false, 1.50, "l"},       {6.00, 2.5, "m", true, 2.40, "m"},
        {5.00, 10, "kom", true, 0.50, "kom"},
    };
    for (const auto& c : cases) {
        std::string per;
        const auto got = labels::unitPriceOf(c.price, c.net, c.unit, per, c.per100);
        ASSERT_TRUE(got) << c.unit;
        EXPECT_DOUBLE_EQ(*got, c.expected) << c.net << " " << c.unit << (c.per100 ? " per 100" : "");
        EXPECT_EQ(per, c.per) << c.unit;
    }
    std::string per;
    // A zero quantity and an unknown unit both give no value rather than a number.
    EXPECT_FALSE(labels::unitPriceOf(1, 0, "kg", per));
    EXPECT_FALSE(labels::unitPriceOf(1, 1, "lb", per));
}

TEST(Labels, ALongNameWrapsAndEndsWithAnEllipsis) {
    QFont f("Liberation Sans");
    f.setPixelSize(40);
    const double width = 600;
    const QFontMetricsF m(f);
    // A name that fits comes back as a single line, untouched.
    auto lines = labels::fitName("Kafa", f, width, 2);
    EXPECT_EQ(lines, std::vector<std::string>{"Kafa"});
    // The name holds multi-byte UTF-8 letters, so the line widths are measured on the decoded
    // text, not on byte counts.
    lines = labels::fitName("Čokolada mliječna sa lješnjacima, grožđicama i keksom, velika 300 g", f, width, 2);
    ASSERT_EQ(lines.size(), 2u);
    // U+2026 takes three bytes in UTF-8, hence the last three bytes are compared.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 3), "\u2026") << lines[1];
    for (const std::string& l : lines) EXPECT_LE(m.horizontalAdvance(QString::fromStdString(l)), width) << l;
    // A single word wider than the line has no space to break at, yet every line must still
    // measure within the width and end with the ellipsis.
    lines = labels::fitName(std::string(60, 'W'), f, width, 2);  // one word wider than the line
    ASSERT_FALSE(lines.empty());
    for (const std::string& l : lines) EXPECT_LE(m.horizontalAdvance(QString::fromStdString(l)), width) << l;
    EXPECT_EQ(lines.back().substr(lines.back().size() - 3), "\u2026");
}

// 500 labels, a third each EAN-13, EAN-8 and Code 128 (digits and letters), on A4 3 x 8 and the
// roll: rendered at 300 dpi and at a label printer's 203 dpi, every bar code decodes to its stored
// code, none more, none less.
TEST(Labels, EveryBarCodeInA500LabelPdfScansBackToItsCode) {
    TempDir dir;
    std::vector<labels::Label> all;
    std::multiset<std::string> stored;
    // i%3 picks the symbology. 0 makes an EAN-13 from 12 digits, 1 makes an EAN-8 from 7 digits,
    // and 2 makes a Code 128, lettered for odd i and eight plain digits for even i. Every seventh
    // name is long enough to wrap.
    for (int i = 1; i <= 500; ++i) {
        labels::Label l;
        l.code = i;
        l.name = "Artikal broj " + std::to_string(i) + (i % 7 == 0 ? " sa vrlo dugim imenom koje se lomi" : "");
        l.price = i * 0.37;
        // The buffer has room for the 12 digits of the EAN-13 prefix plus the terminator.
        char digits[16];
        if (i % 3 == 0) {
            std::snprintf(digits, sizeof digits, "38700%07d", i);
            l.barcode = withCheckDigit(digits);
        } else if (i % 3 == 1) {
            std::snprintf(digits, sizeof digits, "400%04d", i);
            l.barcode = withCheckDigit(digits);
        } else {
            l.barcode = i % 2 ? "ART-" + std::to_string(i) : std::to_string(10000000 + i * 7919);
        }
        // Every fifth label also gets regular, lowest30 and until values, so labels carrying these
        // extra fields are rendered and scanned too.
        if (i % 5 == 0) {
            l.regular = l.price + 1;
            l.lowest30 = l.price + 0.5;
            l.until = "13.01.2030 20:00";
        }
        stored.insert(l.barcode);
        all.push_back(l);
    }
    // An EAN-8 whose bars fell between a 203 dpi printer's dots at the nominal 0.33 mm.
    labels::Label between;
    between.code = 501;
    between.name = "Jaja";
    between.barcode = "40170725";
    // The label is put in front so that it is also among the first 60 labels, which are all the
    // roll and 2x7 layouts print.
    all.insert(all.begin(), between);
    for (const auto& [layout, dpi] : std::vector<std::pair<std::string, const char*>>{
             {"a4-3x8", "300"}, {"a4-3x8", "203"}, {"a4-2x7", "203"}, {"roll-58x40", "300"}, {"roll-58x40", "203"}}) {
        SCOPED_TRACE(layout + " at " + dpi);
        const std::vector<labels::Label> some =
            layout == "a4-3x8" ? all : std::vector<labels::Label>(all.begin(), all.begin() + 60);
        std::multiset<std::string> expected;
        for (const labels::Label& l : some) expected.insert(l.barcode);
        const std::string name = layout + "-" + dpi, pdf = dir.file(name + ".pdf");
        labels::savePdf(pdf, some, *labels::layoutNamed(layout));
        const std::string pages = dir.file(name);
        // pdftoppm writes one grayscale image per page, named after the prefix with a page number
        // and ".pgm".
        ASSERT_EQ(runProcess({"pdftoppm", "-r", dpi, "-gray", pdf, pages}).exitCode, 0);
        // Every symbology is switched off and then only the three printed ones are switched back
        // on. With --raw, each decoded symbol is printed as its bare data on its own line.
        std::vector<std::string> args = {"zbarimg", "-q", "--raw", "-Sdisable", "-Sean13.enable", "-Sean8.enable",
                                         "-Scode128.enable"};
        // Only this run's images are scanned, since the directory still holds the page images of
        // the earlier layout and resolution pairs.
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(name + "-", 0) == 0 && e.path().extension() == ".pgm")
                args.push_back(e.path().string());
        const ProcessResult r = runProcess(args);
        std::multiset<std::string> decoded;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) decoded.insert(line);
        std::vector<std::string> missing, extra;
        // The stores are multisets, so counts matter. A code decoded twice shows up in extra, and
        // a code printed twice but read once shows up in missing.
        std::set_difference(expected.begin(), expected.end(), decoded.begin(), decoded.end(), std::back_inserter(missing));
        std::set_difference(decoded.begin(), decoded.end(), expected.begin(), expected.end(), std::back_inserter(extra));
        // googletest evaluates the streamed message only when the check fails, so front() is
        // reached only when the vector has an element.
        EXPECT_TRUE(missing.empty()) << missing.size() << " not decoded, the first " << missing.front();
        EXPECT_TRUE(extra.empty()) << extra.size() << " decoded wrongly, the first " << extra.front();
    }
}

TEST(Labels, AFileThatCannotBeWrittenIsSaid) {
    try {
        labels::savePdf("/nonexistent/folder/l.pdf", {labels::Label{}}, labels::Layout::A4_2x7);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The error text must name the path together with the system's reason for the failure.
        EXPECT_NE(std::string(e.what()).find("/nonexistent/folder/l.pdf: No such file or directory"), std::string::npos)
            << e.what();
    }
}

}  // namespace
