// 500 shelf labels (a third each EAN-13, EAN-8 and Code 128) written as an A4 3 x 8 PDF: the time
// to the file (goal: under 2 s), and its size.
//
// usage: bench_labels [LABELS]
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Labels.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;
    std::vector<labels::Label> all;
    for (int i = 1; i <= count; ++i) {
        labels::Label l;
        l.code = i;
        l.name = "Artikal broj " + std::to_string(i) + (i % 7 == 0 ? " sa vrlo dugim imenom koje se lomi" : "");
        l.price = i * 0.37;
        l.barcode = i % 3 == 0 ? "3870001000028" : i % 3 == 1 ? "40012346" : "ART-" + std::to_string(i);
        if (i % 5 == 0) l.regular = l.price + 1, l.lowest30 = l.price + 0.5, l.until = "13.01.2030";
        all.push_back(l);
    }
    const auto file = std::filesystem::temp_directory_path() / "tarvela-bench-labels.pdf";
    const auto t0 = std::chrono::steady_clock::now();
    labels::savePdf(file.string(), all, labels::Layout::A4_3x8);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%d labels to PDF (A4 3 x 8): %.2f s, %.0f KiB\n", count, s,
                static_cast<double>(std::filesystem::file_size(file)) / 1024);
    if (!std::getenv("KEEP")) std::filesystem::remove(file);
    return 0;
}
