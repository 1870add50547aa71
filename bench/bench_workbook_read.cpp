// Reading workbooks as the import reads them (rows up to 12002): time and peak memory of a
// 2-million-row workbook, of a 12001-row one, and of a small file whose sheet unpacks to 300 MB.
// Each read runs in a process of its own, so that its peak memory is its own.
//   build/bench/bench_workbook_read
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Workbook.h"

namespace {

// An .xlsx whose sheet is `rows` article rows (or, with `hugeCell`, three rows and one cell
// of 300 MB), written as XML and packed with libzip.
void makeWorkbook(const std::string& path, int rows, bool hugeCell = false) {
    const std::string sheetFile = path + ".sheet.xml";
    {
        std::ofstream s(sheetFile);
        s << "<worksheet><sheetData>";
        s << "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Sifra</t></is></c></row>";
        for (int r = 2; r <= rows + 1; ++r)
            s << "<row r=\"" << r << "\"><c r=\"A" << r << "\"><v>" << r - 1 << "</v></c><c r=\"B" << r
              << "\" t=\"inlineStr\"><is><t>Artikal " << r << "</t></is></c><c r=\"C" << r << "\"><v>" << r * 0.25
              << "</v></c><c r=\"D" << r << "\"><v>1</v></c></row>";
        if (hugeCell) {
            s << "<row r=\"5\"><c r=\"B5\" t=\"str\"><v>";
            const std::string block(1 << 20, 'a');
            for (int i = 0; i < 300; ++i) s << block;
            s << "</v></c></row>";
        }
        s << "</sheetData></worksheet>";
    }
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    auto text = [&](const char* name, const std::string& body) {
        char* copy = static_cast<char*>(std::malloc(body.size()));
        std::memcpy(copy, body.data(), body.size());
        zip_file_add(z, name, zip_source_buffer(z, copy, body.size(), 1), ZIP_FL_OVERWRITE);
    };
    text("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet r:id=\"rId1\"/></sheets></workbook>");
    text("xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_file(z, sheetFile.c_str(), 0, -1), ZIP_FL_OVERWRITE);
    zip_close(z);
    std::filesystem::remove(sheetFile);
}

// Reads the file in a child process; prints its time, peak memory and what came of it.
void measure(const char* what, const std::string& self, const std::string& path) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(self.c_str(), self.c_str(), "read", path.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%-40s %8.0f ms %8.1f MB peak  (file %.1f MB)\n", what, ms, use.ru_maxrss / 1024.0,
                std::filesystem::file_size(path) / 1048576.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "read") {
        try {
            workbook::Sheet s = workbook::Read(argv[2], 12002);
            std::printf("    read %zu cells\n", s.Cells().size());
        } catch (const workbook::Error& e) {
            std::printf("    refused: %s\n", e.what());
        }
        return 0;
    }
    const auto root = std::filesystem::temp_directory_path() / "tarvela-bench-workbook-read";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    const std::string big = (root / "2m.xlsx").string(), usual = (root / "12001.xlsx").string(),
                      bomb = (root / "300mb.xlsx").string();
    makeWorkbook(big, 2'000'000);
    makeWorkbook(usual, 12001);
    makeWorkbook(bomb, 3, true);
    measure("import read of a 2-million-row workbook", self, big);
    measure("import read of a 12001-row workbook", self, usual);
    measure("a sheet that unpacks to 300 MB", self, bomb);
    std::filesystem::remove_all(root);
    return 0;
}
