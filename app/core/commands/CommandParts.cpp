// What the command table's entries share: their results, the text they take and give, the
// ranges and lines they check.
#include "CommandParts.h"

namespace commands {

std::string utf8Of(const std::string& bytes, CodePage cp) {
    const QByteArray u = displayText(bytes, cp).toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

// Text typed by a person (UTF-8) as the shop's bytes; a letter the code page cannot hold, or a
// control code, is refused by name rather than stored as '?'.
std::string bytesOf(const AppCore& core, const std::string& text) {
    const QString typed = QString::fromUtf8(text.c_str());
    if (const QString bad = lettersNotHeld(typed, core.codePage); !bad.isEmpty())
        throw std::invalid_argument("U tekstu su znakovi koji se ne mogu upisati: " + bad.toStdString());
    return encodeText(typed, core.codePage);
}

CommandResult status(bool done) {
    CommandResult r;
    r.status = done ? Done : CouldNotRun;
    return r;
}

// A table's rows as stored (`cp` none) or as a person reads them, its column names first.
CommandResult tableResult(db::Table& t, std::optional<CodePage> cp) {
    CommandResult r;
    t.open();
    t.refresh();
    r.columns = t.fieldNames();
    r.columnsShown = true;
    r.rawBytes = !cp;
    for (int row = 0; row < t.recordCount(); ++row) {
        std::vector<std::string> fields;
        for (size_t i = 0; i < r.columns.size(); ++i) {
            const db::Value v = t.valueAt(row, static_cast<int>(i));
            fields.push_back(cp && v.kind() == db::Value::Kind::Text ? utf8Of(v.asString(), *cp) : v.asString());
        }
        r.rows.push_back(std::move(fields));
    }
    return r;
}

// A read's outcome with the table it filled.
CommandResult shown(const Outcome& o, db::Table& t, std::optional<CodePage> cp) {
    CommandResult r = tableResult(t, cp);
    r.outcome = o;
    r.status = o.complete() ? Done : Incomplete;
    return r;
}

std::vector<db::Table*> dumpTables(Tdm_db& dm) {
    return {&dm.froba, &dm.f_por_stope, &dm.f_objekat, &dm.f_operateri, &dm.f_grupe_roba, &dm.Stope, &dm.porstope};
}

// The article codes from..to the list holds.
std::set<int64_t> codesIn(Tdm_db& dm, int64_t from, int64_t to) {
    std::set<int64_t> codes;
    db::Query q(dm.SQL);
    q.open("Select f_sifra_robe from f_roba where f_sifra_robe between ? and ?", {from, to});
    for (q.first(); !q.eof(); q.next()) codes.insert(q.fieldByName(db::col::ArticleCode).asInt());
    return codes;
}

// An article read over codes from..to, with how many rows of the range the list now holds and
// how many it held before and holds no longer.
CommandResult readArticles(AppCore& core, int64_t from, int64_t to, const std::function<Outcome()>& read) {
    const std::set<int64_t> before = codesIn(core.Data(), from, to);
    CommandResult r = ofOutcome(read());
    if (!r.outcome.ran) return r;
    const std::set<int64_t> after = codesIn(core.Data(), from, to);
    size_t removed = 0;
    for (int64_t c : before) removed += after.count(c) == 0;
    r.facts = {{"STORED", std::to_string(after.size())}, {"REMOVED", std::to_string(removed)}};
    return r;
}

// A compare's differences as rows code, field, list, register: Found when there are any; a
// compare that did not finish did not do what it was asked.
CommandResult differencesResult(AppCore& core, const Comparisons::Differences& differences) {
    CommandResult r;
    r.outcome = differences.outcome;
    r.columns = {"code", "field", "list", "register"};
    if (!differences) {
        r.status = r.outcome.ran && !r.outcome.complete() ? Incomplete : CouldNotRun;
        return r;
    }
    for (const Difference& d : *differences)
        r.rows.push_back({std::to_string(d.code), d.field, utf8Of(d.listed, core.codePage), utf8Of(d.held, core.codePage)});
    r.status = differences->empty() ? Done : Found;
    return r;
}

// A range of article codes: from..to, or every code the model keeps.
std::optional<DeviceCommands::CodeRange> rangeOf(AppCore& core, const CommandArgs& a) {
    const bool all = !a.has("from");
    return core.Devices().ReadRangeFrom(RangeAnswer{all, all ? "" : a.text("from"), all ? "" : a.text("to")});
}

// The two advertising lines as the shop's bytes, each cut to what the register keeps (said in
// the log when `say`); `cut` tells whether one was.
std::array<std::string, 2> adLines(AppCore& core, const CommandArgs& a, bool say, bool& cut) {
    std::array<std::string, 2> bytes;
    cut = false;
    const char* names[] = {"line1", "line2"};
    for (size_t i = 0; i < 2; ++i) {
        const QString line = QString::fromUtf8(a.text(names[i]).c_str());
        if (line.size() > AdLineWidth) {
            if (say) core.Log("Reklamni red " + std::to_string(i + 1) + " skracen na " + std::to_string(AdLineWidth) + " znakova");
            cut = true;
        }
        bytes[i] = encodeText(line.left(AdLineWidth), core.codePage);
    }
    return bytes;
}

// A change to the schedule, then what the schedule would get wrong, in the log.
CommandResult scheduled(AppCore& c, bool done) {
    if (done)
        for (const std::string& line : c.Prices().ScheduleChecks()) c.Log("Provjera akcija: " + line);
    return status(done);
}

// The moment of apply-events: --at, else now.
prices::Instant dueMoment(const CommandArgs& a) {
    if (!a.has("at")) return std::time(nullptr);
    const auto at = prices::instantOf(a.text("at"));
    if (!at) throw std::invalid_argument("'" + a.text("at") + "' nije vrijeme (GGGG-MM-DD SS:MM)");
    return *at;
}

}  // namespace commands
