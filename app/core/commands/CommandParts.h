// What the command table's entries share (the table's own files only): the core's parts they run,
// their results, the shop's text from and to UTF-8, ranges and the advertising lines.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "AppCore.h"
#include "ApiTokens.h"
#include "Commands.h"
#include "Compare.h"
#include "DM_db_source.h"
#include "Numbers.h"
#include "PriceSchedule.h"
#include "Q_listaArtikala.h"
#include "RegisterSessions.h"
#include "Registers.h"
#include "Registry.h"
#include "SendChecks.h"
#include "ShelfLabels.h"
#include "U_Podesavanje.h"

namespace commands {

using Type = CommandArg::Type;

// The register keeps this many characters of an advertising line.
constexpr int AdLineWidth = 18;

// The table, by topic, in the order the help lists it.
std::vector<CommandEntry> registerArticleCommands();
std::vector<CommandEntry> registerRecordCommands();
std::vector<CommandEntry> shopListCommands();
std::vector<CommandEntry> priceCommands();
std::vector<CommandEntry> serviceCommands();
std::vector<CommandEntry> printCommands();

std::string utf8Of(const std::string& bytes, CodePage cp);
// Text typed by a person (UTF-8) as the shop's bytes; a letter the code page cannot hold, or a
// control code, is refused by name (std::invalid_argument) rather than stored as '?'.
std::string bytesOf(const AppCore& core, const std::string& text);
CommandResult status(bool done);
// A table's rows as stored (`cp` none) or as a person reads them, its column names first.
CommandResult tableResult(db::Table& t, std::optional<CodePage> cp);
// A read's outcome with the table it filled.
CommandResult shown(const Outcome& o, db::Table& t, std::optional<CodePage> cp);
std::vector<db::Table*> dumpTables(Tdm_db& dm);
// An article read over codes from..to, with how many rows of the range the list now holds and
// how many it held before and holds no longer.
CommandResult readArticles(AppCore& core, int64_t from, int64_t to, const std::function<Outcome()>& read);
// A compare's differences as rows code, field, list, register: Found when there are any; a
// compare that did not finish did not do what it was asked.
CommandResult differencesResult(AppCore& core, const Comparisons::Differences& differences);
// A range of article codes: from..to, or every code the model keeps.
std::optional<DeviceCommands::CodeRange> rangeOf(AppCore& core, const CommandArgs& a);
// The two advertising lines as the shop's bytes, each cut to what the register keeps (said in
// the log when `say`); `cut` tells whether one was.
std::array<std::string, 2> adLines(AppCore& core, const CommandArgs& a, bool say, bool& cut);
// A change to the schedule, then what the schedule would get wrong, in the log.
CommandResult scheduled(AppCore& c, bool done);
// The moment of apply-events: --at, else now.
prices::Instant dueMoment(const CommandArgs& a);

inline const std::vector<CommandArg> RangeArgs = {{.name = "from", .type = Type::Number},
                                                  {.name = "to", .type = Type::Number}};

}  // namespace commands
