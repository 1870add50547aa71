/*
 * Makes, lists, removes and checks the HTTP interface's tokens, kept as rows of API_TOKENS. Add
 * draws 32 bytes from the kernel, stores only their SHA-256 in hexadecimal with the name, scope
 * and creation time, and hands back the token itself just once. Check hashes a presented token,
 * looks that hash up, and notes its last use at most once a minute. The successful paths end with
 * commitRetaining, so a read or a write does not leave its transaction pending.
 */
#include "ApiTokens.h"

#include <QCryptographicHash>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "DM_db_source.h"
#include "Registers.h"

namespace {

// High nibble first, two digits per byte, so n bytes give 2n characters; for example the byte 0x3A
// becomes "3a".
std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[bytes[i] >> 4], s += digits[bytes[i] & 15];
    return s;
}

// 256 bits from the kernel's generator, as 64 hexadecimal digits.
std::string newToken() {
    // getrandom may return fewer bytes than asked or be interrupted by a signal: EINTR retries and
    // any other error throws, so a token is never built from a partly filled buffer.
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("Nema slucajnih brojeva za token: ") + std::strerror(errno));
        got += static_cast<size_t>(n);
    }
    return hex(bytes, sizeof bytes);
}

}  // namespace

// The 32-byte digest becomes 64 hexadecimal digits, the same form the HASH column is searched by.
std::string Sha256Hex(const std::string& bytes) {
    const QByteArray h = QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                                  QCryptographicHash::Sha256);
    return hex(reinterpret_cast<const unsigned char*>(h.constData()), static_cast<size_t>(h.size()));
}

std::optional<std::string> ApiTokens::Add(const std::string& name, bool readOnly) {
    // The length counts bytes: a name must be 1 to 64 bytes, bytes below 0x20 and 0x7F are
    // refused, and bytes from 0x80 up pass, so a UTF-8 letter uses two of the 64.
    bool printable = !name.empty() && name.size() <= 64;
    for (unsigned char c : name) printable = printable && c >= 0x20 && c != 0x7F;
    if (!printable) {
        dialogs_.ShowError("Ime tokena ima od 1 do 64 znaka, bez kontrolnih znakova");
        return std::nullopt;
    }
    // A taken name is refused rather than replaced; the message names the removal command to run
    // first.
    if (!dm_.SQL.select("SELECT 1 FROM API_TOKENS WHERE NAME = ?", {name}).rows.empty()) {
        dialogs_.ShowError("Token " + name + " vec postoji (token-remove " + name + ")");
        return std::nullopt;
    }
    const std::string token = newToken();
    // Only the hash is written, with the scope as the text "read" or "write"; the token itself is
    // never stored.
    dm_.SQL.execute("INSERT INTO API_TOKENS (NAME, SCOPE, HASH, CREATED) VALUES (?, ?, ?, ?)",
                    {name, readOnly ? "read" : "write", Sha256Hex(token), journalTime(false)});
    dm_.SQL.commitRetaining();
    return token;
}

std::vector<ApiTokens::TokenRow> ApiTokens::List() {
    std::vector<TokenRow> out;
    for (const db::Row& r : dm_.SQL.select("SELECT NAME, SCOPE, CREATED, LAST_USED FROM API_TOKENS ORDER BY NAME").rows)
        out.push_back({r.at(0).asString(), r.at(1).asString(), r.at(2).asString(), r.at(3).asString()});
    dm_.SQL.commitRetaining();
    return out;
}

bool ApiTokens::Remove(const std::string& name) {
    // execute returns the number of rows deleted, so zero means no token had that name.
    if (dm_.SQL.execute("DELETE FROM API_TOKENS WHERE NAME = ?", {name}) == 0) {
        dialogs_.ShowError("Nema tokena " + name);
        return false;
    }
    dm_.SQL.commitRetaining();
    return true;
}

std::optional<std::pair<std::string, ApiTokens::Scope>> ApiTokens::Check(const std::string& token) {
    // Any length other than the 64 digits newToken produces is refused before hashing or querying.
    if (token.size() != 64) return std::nullopt;
    const std::string hash = Sha256Hex(token);
    const auto rows = dm_.SQL.select("SELECT NAME, SCOPE FROM API_TOKENS WHERE HASH = ?", {hash}).rows;
    if (rows.empty()) {
        dm_.SQL.commitRetaining();
        return std::nullopt;
    }
    const std::string name = rows.at(0).at(0).asString();
    // Any stored scope other than "write" is treated as read-only.
    const Scope scope = rows.at(0).at(1).asString() == "write" ? Scope::Write : Scope::Read;
    // The last use to the minute: a busy client does not write a row per request.
    const std::string now = journalTime(false).substr(0, 16);
    try {
        // The row changes only when LAST_USED is null or earlier than this minute, so repeated
        // checks within one minute write nothing.
        dm_.SQL.execute("UPDATE API_TOKENS SET LAST_USED = ? WHERE NAME = ? AND (LAST_USED IS NULL OR LAST_USED < ?)",
                        {now, name, now});
    } catch (const db::DbError&) {
        // Another request noting the same token's use at the same moment: noted all the same.
    }
    dm_.SQL.commitRetaining();
    return std::make_pair(name, scope);
}
