// The article list to and from a spreadsheet, and as a printed list.
#pragma once

#include <memory>

#include "CoreState.h"

class Backups;
class TrepLA;
struct JournalEntry;

class ArticleWorkbook : CorePart {
public:
    ArticleWorkbook(CoreState& core, Backups& backups);
    ~ArticleWorkbook();

    // Every article into the workbook `file` (".xlsx" added to a name without an extension).
    void ExportArticles(std::string file);
    // The articles of the workbook `file` into the list, row by row under the article dialog's
    // rules; the list is backed up first.
    void ImportArticles(const std::string& file);
    // The printed list, its header open and its code page set.
    TrepLA& ArticleList();

    // The price list: every article not marked for deletion, in code order.
    struct PriceLine {
        int64_t code;
        std::string name;  // the shop's bytes
        double price;
    };
    std::vector<PriceLine> PriceList();
    // The same as a workbook (Sifra, Naziv, Cijena) in `file`; false after an error dialog.
    bool SavePriceList(const std::string& file);
    // Journal entries as a workbook in `file` (".xlsx" added to a name without an extension),
    // the commands in the shop's words; false after an error dialog.
    bool SaveJournal(const std::vector<JournalEntry>& entries, std::string file);

private:
    Backups& backups_;
    std::unique_ptr<TrepLA> list_;
};
