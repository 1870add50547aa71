// The records the program exchanges with a register, whatever its model, and where a read puts
// what the register sent. The session fields of the link stay the request operations' own; the
// models fill and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace device {

// How a request ended: taken by the register, refused (by it, or before sending), or no answer.
enum class Verdict { Accepted, Refused, Unanswered };

struct Article {
    int32_t code = 0;
    std::string name;     // the shop's bytes
    std::string barcode;  // as the list keeps it
    int32_t group = 0;
    int32_t rate = 0;     // tax-rate index 0..3
    double price = 0;
};

struct Operator {
    int32_t number = 0;
    std::string name;      // the shop's bytes
    std::string password;  // as the list keeps it (digits; empty: none)
};

struct Group {
    int32_t number = 0;  // from 1
    std::string name;
    int32_t rate = 0;
};

// The shop's header as the register prints it.
struct Header {
    std::string shop, phone, company, address, statisticsNumber;  // the register's bytes
};

// What a read of one article slot found.
struct ArticleRead {
    Verdict verdict = Verdict::Unanswered;
    std::optional<Article> article;  // none: the slot is empty (or nothing came)
};

// Where the answer handlers put what a read found. The Parts' reads store it in the local
// list, marked read (OCI); other commands (a compare) keep it elsewhere.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // An article the register holds. Throws when it cannot be kept.
    virtual void Article(const device::Article& a) = 0;
    // The register's slot `code` is empty.
    virtual void EmptyArticle(int32_t code) = 0;
    // An operator the register holds, with its password when the answer carries one.
    virtual void Operator(const device::Operator& op, bool withPassword) = 0;
    virtual void EmptyOperator(int32_t number) = 0;
    // A group the register holds, with its rate when the answer names a known one; `registerId`
    // is the register number the list files it under.
    virtual void Group(const device::Group& g, bool withRate, int32_t registerId) = 0;
    virtual void EmptyGroup(int32_t number) = 0;
    // Tax rate `index` (0..3: A, E, J, K); 99.99 marks a rate that is not allowed.
    virtual void Rate(int index, double value) = 0;
    virtual void Header(const device::Header& h) = 0;
};

}  // namespace device
