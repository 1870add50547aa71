// The article list, local: the article dialog's steps and rules, marks, search and order, and
// one article as the command line gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
    void PostArticle(const std::string& stat);
    void CancelArticle();
    void ToggleArticleDeleted();
    void SortArticlesBy(const char* index);
    void FindArticleByCode(const std::string& text);
    void FindArticleByName(const std::string& bytes);
    void FindArticleByBarcode(const std::string& bytes);
    void EmptyArticles();
    // Asks first when rows marked for deletion would be deleted locally; false when not done.
    bool AcceptAllChanges();
    // Every bar code more than one article holds (leading zeros aside), with those articles.
    void ListDuplicateBarcodes();
    // The rate prompt's text as a number; an error dialog and nothing for other text.
    std::optional<int> RateFrom(const std::string& text);
    // Every article into tax rate `rate`, marked changed.
    void SetRateOfAllArticles(int rate);

    // One article as the article dialog stores it (new: NOV, changed: PRO), under its rules;
    // a value the dialog would refuse is refused in an error dialog and nothing is stored.
    struct ArticleFields {
        std::string code, name, barcode, group, rate, price, quantity;  // name in the shop's bytes
    };
    void SetArticle(const ArticleFields& a);

private:
    bool articleCodeTaken(double code);

    Backups& backups_;
    int32_t offeredCode_ = 0;  // the code a new article was offered
};
