// The HTTP interface's tokens. A token is 256 random bits, shown once when it is made; the
// database keeps only its SHA-256, its name and its scope, so neither a backup nor a look at the
// tables gives a token away. A read-only token reads; a write token also changes and runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CoreState.h"

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits (a token's, a request's fingerprint).
std::string Sha256Hex(const std::string& bytes);

class ApiTokens : CorePart {
public:
    explicit ApiTokens(CoreState& core) : CorePart(core) {}

    enum class Scope { Read, Write };
    struct TokenRow {
        std::string name, scope, created, lastUsed;
    };
    // A new token named `name` (1..64 printable characters, not taken): the token, or nothing
    // after an error dialog.
    std::optional<std::string> Add(const std::string& name, bool readOnly);
    std::vector<TokenRow> List();
    // False after an error dialog (no such token).
    bool Remove(const std::string& name);
    // The scope of `token` when it is one of ours (its last use noted), with its name.
    std::optional<std::pair<std::string, Scope>> Check(const std::string& token);
};
