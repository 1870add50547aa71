// What the program's commands ask of a register, whatever its model: identify, end the link,
// articles, operators, groups, tax rates, header and advertising lines. Each model implements
// it over its own request operations; what differs between models only in numbers (how many
// slots, how long to wait between requests) is data in the model's registry row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Records.h"

namespace device {

// How far a model's slots go.
struct Limits {
    int articles;        // the last article code "read all" asks for
    int deleteUpTo;      // the highest code a delete request can carry without wrapping
    int operators;       // operator slots a read goes through
    int groups;          // group (department) slots a read goes through
    int articleName;     // characters of an article name the register keeps
    int textLine = 18;   // characters of a header or advertising line, operator or group name
    double maxPrice = 0; // the highest price the register keeps (0: its field sets no limit)
    int articleGroups = 0;  // groups an article's field carries, 1..N, a group past them wraps (0: any)
};

// The group an article of group `g` is filed under by a register whose field carries `groups`.
constexpr int32_t keptGroup(int32_t g, int groups) {
    return groups <= 0 ? g : ((g - 1) % groups + groups) % groups + 1;
}

// What a model's requests can do beyond what every model does.
struct Capabilities {
    bool deletesOperators = false;   // an operator slot can be emptied
    bool writesGroups = false;
    bool writesHeader = false;       // the header's lines can be written from the PC
    bool readsBackTaxRates = false;  // a tax-rate write is checked by reading the rates back
    // The register files an article under the department of its rate: the group it answers is
    // its own, derived, never the shop's.
    bool filesByRate = false;
};

// The waits between requests, in milliseconds.
struct Pacing {
    int afterArticleWrite = 100;  // before the read-back of an accepted article
    int afterArticleDelete = 20;
    int afterOperatorRead = 200;
    int afterOperatorWrite = 100;
    int afterGroupRead = 0;
    int afterGroupWrite = 20;
    int afterRateRead = 0;
    int afterHeaderLine = 100;
    int afterAdLine = 100;
};

// Records go in as arguments and verdicts come back; the models fill and read the device
// session themselves. The outcome text stays in StatusText, as each request operation leaves it.
class DeviceModel {
public:
    virtual ~DeviceModel() = default;

    // The identification settings the model needs, checked and put into the session; the
    // error text when they do not pass (empty: they do).
    virtual std::string PrepareIdentity(const std::string& ibfk) = 0;
    // The identification exchange; DeviceAnswered and the session's IBO tell how it went.
    virtual void Identify() = 0;
    // The identification as a search for registers sends it: it stops at the first exchange
    // that found no answer, so a silent port costs one read limit.
    virtual void Probe() = 0;
    virtual void EndLink() = 0;

    // Articles. A read hands what it found to the sink (SetSink) as well as returning it.
    virtual ArticleRead ReadArticle(int32_t code) = 0;
    virtual Verdict WriteArticle(const Article& a) = 0;
    virtual Verdict DeleteArticle(int32_t code) = 0;
    // Where reads put what the register sent (none: the local list, marked read).
    virtual void SetSink(RecordSink* sink) = 0;
    // Whether a deleted article is read back (its empty slot then removes the local row).
    virtual bool ReadsBackDeletedArticle() const = 0;
    // The characters of the stored `text` the register cannot show (each once; empty: none).
    virtual std::string LettersNotHeld(const std::string& /*text*/) const { return {}; }
    // Why the register cannot take an article's bar code / name as the list keeps it (a letter
    // in a field of packed digits, a separator of the frame); empty: it can.
    virtual std::string BarcodeProblem(const std::string& /*barcode*/) const { return {}; }
    virtual std::string NameProblem(const std::string& /*name*/) const { return {}; }
    // Either of them for `a` (empty: it can be sent).
    std::string ArticleProblem(const Article& a) const {
        if (std::string why = BarcodeProblem(a.barcode); !why.empty()) return why;
        return NameProblem(a.name);
    }

    // Operators. A read stores what it found in the operators table.
    virtual void ReadOperator(int32_t number) = 0;
    // Why `op` cannot be written (empty: it can).
    virtual std::string OperatorProblem(const Operator& op) const = 0;
    virtual Verdict WriteOperator(const Operator& op) = 0;
    virtual void ReadBackOperator(int32_t number) = 0;
    // Only where the registry row says the model can (Capabilities); refused elsewhere.
    virtual Verdict DeleteOperator(const Operator&) { return Verdict::Refused; }
    virtual Verdict SetOperatorPassword(int32_t /*number*/, int32_t /*oldPassword*/, int32_t /*newPassword*/) {
        return Verdict::Refused;
    }

    // Groups (departments), numbered from 1.
    virtual void ReadGroup(int32_t number) = 0;
    virtual Verdict WriteGroup(const Group&) { return Verdict::Refused; }

    // Tax rates: how many requests read all four, and the i-th of them; a write of all four
    // (read back afterwards where the row's capabilities say so).
    virtual int TaxRateReads() const = 0;
    virtual void ReadTaxRates(int i) = 0;
    virtual Verdict WriteTaxRates(const std::array<double, 4>& rates) = 0;

    // The header: read into the header table; the columns a write sends, in line order
    // (none: the model does not write its header), and one line.
    virtual void ReadHeader() = 0;
    virtual std::vector<const char*> HeaderColumnsWritten() const { return {}; }
    virtual Verdict WriteHeaderLine(int /*line*/, const std::string& /*text*/) { return Verdict::Refused; }

    // Advertising lines 0 and 1: the register's bytes, and a write of stored bytes.
    virtual std::optional<std::string> ReadAdLine(int /*line*/) { return std::nullopt; }
    virtual Verdict WriteAdLine(int /*line*/, const std::string& /*bytes*/) { return Verdict::Refused; }

    // The fixed waits inside a request operation (tests shorten them).
    virtual void SetPause(std::function<void(int ms)> pause) = 0;
};

}  // namespace device
