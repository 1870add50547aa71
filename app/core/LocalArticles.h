// The article list, local: the article dialog's steps and rules, marks, search and order, and
// one article as the command line gives it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "CoreState.h"

class Backups;

class LocalArticles : CorePart {
public:
    LocalArticles(CoreState& core, Backups& backups) : CorePart(core), backups_(backups) {}

    // The article dialog's steps: a new row offered the next free code (a code typed instead is
    // kept when it is a whole number no article has), or the current row opened for editing
    // (false: the table is empty); its rules; the row stored with its mark, or abandoned.
    void BeginNewArticle();
    bool BeginArticleEdit();
    bool ArticleRulesPass();
    // `priceTyped`: the price was typed, so during a promotion it is the regular price the
    // article returns to even when it equals the promotion's.
    void PostArticle(const std::string& stat, bool priceTyped = false);
    void CancelArticle();
    void ToggleArticleDeleted();
    void SortArticlesBy(const char* index);
    // Type-ahead over the whole list, each true when an article was found (the list is on it):
    // by its code; by a name holding `typed` anywhere, letter case and diacritics aside; by a
    // bar code that begins with `typed`, the leading zeros the register adds aside on both.
    bool FindArticleByCode(const std::string& text);
    // `next`: the next match after the current article (round to the first), as F3 finds it.
    bool FindArticleByName(const QString& typed, bool next = false);
    bool FindArticleByBarcode(const std::string& typed, bool next = false);
    void EmptyArticles();
    // Asks first when rows marked for deletion would be deleted locally; false when not done.
    bool AcceptAllChanges();
    // Every bar code more than one article holds (leading zeros aside), with those articles.
    void ListDuplicateBarcodes();
    // The rate prompt's text as a number; an error dialog and nothing for other text.
    std::optional<int> RateFrom(const std::string& text);
    // How many names of articles, operators and groups hold letters beyond plain ASCII: those a
    // change of the code page shows as other letters (the stored bytes stay as they are).
    int64_t NamesBeyondAscii();
    // Every article into tax rate `rate`, marked changed.
    void SetRateOfAllArticles(int rate);

    // One article as the article dialog stores it (new: NOV, changed: PRO), under its rules;
    // a value the dialog would refuse is refused in an error dialog and nothing is stored.
    struct ArticleFields {
        std::string code, name, barcode, group, rate, price, quantity;  // name in the shop's bytes
        // The price was stated as a change (typed), not sent back as it was read: during a
        // promotion it becomes the regular price even when it equals the promotion's.
        bool priceTyped = false;
    };
    void SetArticle(const ArticleFields& a);
    // What SetArticle would refuse in `a` from its own fields (its code, numbers, lengths, the
    // list's limits and the register's), each with the field it is about; the bar code's
    // uniqueness and a code's being taken need the list and are not checked here.
    struct Problem {
        std::string field, text;
    };
    std::vector<Problem> ArticleProblems(const ArticleFields& a);
    // The article other than `except` that holds `barcode` (leading zeros aside), if one does.
    std::optional<int64_t> BarcodeHolder(const std::string& barcode, int64_t except);
    // One bar code, one article, for articles stored together: each of `rows` (by its index) whose
    // bar code an earlier row has, or an article of the list the rows do not replace holds. The
    // rows are named as `numbers` gives (a request's own row numbers; none: from 1).
    struct BarcodeConflict {
        size_t row = 0;
        std::string text;
    };
    std::vector<BarcodeConflict> BarcodeConflicts(const std::vector<ArticleFields>& rows, const std::vector<int>& numbers = {});
    // Many articles, each stored as SetArticle stores it, committed together at the end.
    void SetArticles(const std::vector<ArticleFields>& all);
    // Article `code` marked for deletion (OBR), to be deleted in the registers by the next write.
    void MarkDeleted(int code);

private:
    bool articleCodeTaken(double code);
    // After a post: a price typed while a promotion holds becomes the regular price waiting.
    void keepPromotion(db::Table& t, bool priceTyped);
    // Moves the list to the first row (in its order) whose `column` is not null and matches.
    bool findFirst(const char* column, const std::function<bool(const db::Value&)>& matches, bool next = false);

    Backups& backups_;
    int32_t offeredCode_ = 0;  // the code a new article was offered
};
