// The device commands of the operators, groups, tax-rate, header and settings tabs: each takes
// what it works on as arguments and returns its Outcome.
#include <algorithm>

#include "RegisterCommands.h"
#include "Commands.h"

#include "LocalRows.h"

#include "ByteText.h"
#include "DM_db_source.h"
#include "DeviceModel.h"
#include "DeviceRun.h"
#include "Registers.h"
#include "Registry.h"
#include "U_Podesavanje.h"

using device::parseInt;

// ---- operators ----

Outcome RegisterCommands::readSlots(const char* command, int count, int pauseMs, const std::function<void(int32_t)>& read) {
    // Nothing is sent when the line is not connected. Slots are numbered from 1 to count, so a
    // count of zero reads nothing. Each slot is read, counted and paced before Stop is checked, so
    // Stop takes effect only after the current slot.
    return deviceCommand(core_, command, [&](DeviceRun& run) {
        if (!RequireConnected()) return;
        run.reads();
        run.progress(count);
        for (int n = 1; n <= count; ++n) {
            read(n);
            run.readOne(n);
            pause(pauseMs);
            if (!run.step() || !run.goOn()) break;
        }
    });
}

Outcome RegisterCommands::ReadOperators() {
    // Each slot number from readSlots goes straight to the model as the operator number, up to the
    // row's operator limit.
    return readSlots("read-operators", Row().limits.operators, Row().pacing.afterOperatorRead, [this](int32_t n) { Model().ReadOperator(n); });
}

// The list's operators as they are when a write starts: the read-backs change the table.
static std::vector<std::pair<device::Operator, std::string>> operatorsOf(Tdm_db& dm) {
    // The rows come in operator-number order, each paired with its Mark column, which decides
    // below whether it is written, deleted or skipped.
    std::vector<std::pair<device::Operator, std::string>> rows;
    db::Query q(dm.SQL);
    q.open("select * from f_operateri order by f_sifra_operatera");
    for (q.first(); !q.eof(); q.next())
        rows.push_back({{static_cast<int32_t>(q.fieldByName(db::col::OperatorNumber).asInt()),
                         q.fieldByName(db::col::OperatorName).asString(), q.fieldByName(db::col::OperatorPassword).asString()},
                        q.fieldByName(db::col::Mark).asString()});
    return rows;
}

std::vector<RegisterCommands::OperatorStep> RegisterCommands::PlanOperators(int registerNumber) {
    std::vector<OperatorStep> plan;
    // What the journal says this register holds, by record number, compared below with the list's
    // text for each operator.
    const auto held = heldRecords(dm_, registerNumber, OperatorKind);
    for (const auto& [op, stat] : operatorsOf(dm_)) {
        // The marks select, and beyond them what this register does not hold as the list has it.
        const auto h = held.find(op.number);
        // An operator not marked for deletion still goes when the register holds nothing under its
        // number or holds different text. For example, an unmarked operator 3 whose held text
        // differs from the list's is written.
        const bool lacks = stat != "OBR" && (h == held.end() || !sameRecord(operatorText(op, true), h->second));
        // An operator marked "OBR" is deleted only where the model can delete operators; otherwise
        // it is left out of the plan entirely.
        if (stat == "PRO" || stat == "NOV" || lacks) plan.push_back({op, true});
        else if (stat == "OBR" && Row().can.deletesOperators) plan.push_back({op, false});
    }
    return plan;
}

Outcome RegisterCommands::WriteOperators() {
    return deviceCommand(core_, "write-operators", [&](DeviceRun& run) {
        if (!RequireConnected()) return;
        run.writes();
        device::DeviceModel& m = Model();
        // The plan is built once, before anything is sent, so read-backs that change the table's
        // marks during the loop do not change what this run sends.
        for (const auto& [op, write] : PlanOperators(core_.registerNumber)) {
            if (!run.goOn()) break;
            if (write) {
                // An operator the register cannot take is refused and counted, and the others go.
                std::string problem = LocalRows::OperatorPasswordProblem(op.password);
                if (problem.empty()) problem = m.OperatorProblem(op);
                if (!problem.empty()) {
                    dialogs_.ShowError("Operater " + std::to_string(op.number) + ": " + problem);
                    run.counted(op.number, device::Verdict::Refused);
                    continue;
                }
                const device::Verdict v = m.WriteOperator(op);
                run.counted(op.number, v);
                journal(dm_, core_.registerNumber, run.command(), OperatorKind, op.number, journalOutcome(v),
                        "upis: " + device::trimmedBytes(op.name));
                // Only an accepted write is recorded as held, so a rejected operator still counts
                // as lacking and is planned again on the next write.
                if (v == device::Verdict::Accepted) holdRecord(dm_, core_.registerNumber, OperatorKind, op.number, operatorText(op, true));
            } else {
                const device::Verdict v = m.DeleteOperator(op);
                run.counted(op.number, v, RecordOutcome::What::Deleted);
                journal(dm_, core_.registerNumber, run.command(), OperatorKind, op.number, journalOutcome(v),
                        "brisanje");
                if (v == device::Verdict::Accepted) releaseRecord(dm_, core_.registerNumber, OperatorKind, op.number);
            }
            // The pause and the read-back follow both writes and deletes. A refused operator skips
            // them because of the continue above.
            pause(Row().pacing.afterOperatorWrite);
            m.ReadBackOperator(op.number);
            log(StatusText);
        }
    });
}

std::optional<RegisterCommands::PasswordChange> RegisterCommands::PasswordChangeFrom(int number, const std::string& oldText,
                                                                   const std::string& newText) {
    // The zeros are placeholders until both texts parse.
    PasswordChange c{number, 0, 0};
    if (!parseInt(oldText, c.oldPassword)) {
        dialogs_.ShowError("Greska unosa broja stara sifra");
        return std::nullopt;
    }
    if (!parseInt(newText, c.newPassword)) {
        dialogs_.ShowError("Greska unosa broja nova sifra");
        return std::nullopt;
    }
    // Only the new password is range-checked, from 0 to 99999. The old one only has to parse as a
    // number.
    if (c.newPassword < 0 || c.newPassword > 99999) {
        dialogs_.ShowError("Nova sifra mora biti broj od 0 do 99999");
        return std::nullopt;
    }
    return c;
}

Outcome RegisterCommands::SetOperatorPassword(const PasswordChange& c) {
    return deviceCommand(core_, "set-password", [&](DeviceRun& run) {
        db::Table& t = dm_.f_operateri;
        t.open();
        // An unknown operator number is reported before anything is sent, so the run records no
        // writes.
        if (!t.locate(db::col::OperatorNumber, c.number)) {
            dialogs_.ShowError("Nepoznata sifra: " + std::to_string(c.number));
            return;
        }
        run.writes();
        // Cleared so that the log line after the request shows only this request's status.
        StatusText.clear();
        // The command of the Markon's menu item: it goes as the Markon's request.
        run.counted(c.number, model(device::PasswordModel).SetOperatorPassword(c.number, c.oldPassword, c.newPassword));
        log(StatusText);
        // The operator's row is found again before editing. The stored password is updated
        // whenever the row is found, whatever verdict the register gave.
        if (!t.locate(db::col::OperatorNumber, c.number)) return;
        t.edit();
        t.setField(db::col::OperatorPassword, std::to_string(c.newPassword));
        t.post();
    });
}

// ---- what a model cannot do ----

bool RegisterCommands::refuseUnsupported(DeviceRun& run) {
    // What the command's entry says it needs: a part run without the table is as safe.
    const CommandEntry* e = FindCommand(run.command());
    // A command with no entry gets an empty reason and is never refused here.
    const std::string why = e ? CommandUnsupported(*e, Row()) : std::string();
    if (why.empty()) return false;
    // Said before anything is sent, and the command did not do what it was asked.
    log(why + ": nista nije poslato");
    // Counted as one refused record under number 0, so the Outcome shows the command did not do
    // its work.
    run.counted(0, device::Verdict::Refused);
    return true;
}

// ---- groups ----

Outcome RegisterCommands::ReadGroups() {
    Outcome o = readSlots("read-groups", Row().limits.groups, Row().pacing.afterGroupRead, [this](int32_t n) { Model().ReadGroup(n); });
    // The note is logged only when the read actually ran.
    if (Row().can.filesByRate && o.ran)
        log(std::string(Row().caption) + ": odjeljenja su zapamcena kao ono sto ta kasa drzi; grupe prodavnice nisu promijenjene");
    return o;
}

std::vector<device::Group> RegisterCommands::PlanGroups(int registerNumber) {
    std::vector<device::Group> plan;
    // A model that writes no groups gets an empty plan. WriteGroups also refuses such a model
    // before planning.
    if (!Row().can.writesGroups) return plan;
    const auto heldGroups = heldRecords(dm_, registerNumber, GroupKind);
    db::Query q(dm_.SQL);
    q.open("select * from f_grupe_roba order by f_sifra_grupa");
    int n = 0;
    // n counts every row read, planned or not, so rows beyond the first MaxGroups are never
    // considered.
    for (q.first(); !q.eof() && n < CoreState::MaxGroups; q.next(), ++n) {
        const std::string stat = q.fieldByName(db::col::Mark).asString();
        // A group just added ("NOV") goes as well as a changed one, or it never would.
        const device::Group g{static_cast<int32_t>(q.fieldByName(db::col::GroupNumber).asInt()),
                              q.fieldByName(db::col::GroupName).asString(),
                              static_cast<int32_t>(q.fieldByName(db::col::GroupRate).asInt())};
        const auto h = heldGroups.find(g.number);
        // This is the same test as for operators, but groups have no delete step, so a group
        // marked "OBR" is simply left out.
        const bool lacks = stat != "OBR" && (h == heldGroups.end() || !sameRecord(groupText(g, true), h->second));
        if (stat == "PRO" || stat == "NOV" || lacks) plan.push_back(g);
    }
    return plan;
}

Outcome RegisterCommands::WriteGroups() {
    return deviceCommand(core_, "write-groups", [&](DeviceRun& run) {
        if (!RequireConnected() || refuseUnsupported(run)) return;
        run.writes();
        for (const device::Group& g : PlanGroups(core_.registerNumber)) {
            if (!run.goOn()) break;
            const device::Verdict v = Model().WriteGroup(g);
            run.counted(g.number, v);
            journal(dm_, core_.registerNumber, run.command(), GroupKind, g.number, journalOutcome(v),
                    "upis: " + groupText(g, true));
            if (v == device::Verdict::Accepted) {
                holdRecord(dm_, core_.registerNumber, GroupKind, g.number, groupText(g, true));
                // Confirmed by the register: read, as a written operator's read-back marks it.
                db::Table& t = dm_.f_grupe_roba;
                t.open();
                // The Mark is set to "OCI" only when it differs, which avoids a needless edit and
                // post.
                if (t.locate(db::col::GroupNumber, g.number) && t.fieldByName(db::col::Mark).asString() != "OCI") {
                    t.edit();
                    t.setField(db::col::Mark, "OCI");
                    t.post();
                }
            }
            log(StatusText);
            pause(Row().pacing.afterGroupWrite);
        }
    });
}

// ---- tax rates ----

Outcome RegisterCommands::ReadTaxRates() {
    return deviceCommand(core_, "read-tax", [&](DeviceRun& run) {
        if (!RequireConnected()) return;
        dm_.porstope.open();
        run.reads();
        // The number of read requests depends on the model. Stop is checked before each request,
        // so a stopped run reads fewer.
        for (int i = 0; i < Model().TaxRateReads() && run.goOn(); ++i) {
            Model().ReadTaxRates(i);
            run.readOne(i);
            pause(Row().pacing.afterRateRead);
        }
    });
}

Outcome RegisterCommands::WriteTaxRates() {
    return deviceCommand(core_, "write-tax", [&](DeviceRun& run) {
        if (!RequireConnected()) return;
        db::Table& t = dm_.porstope;
        t.open();
        // The four rates come from the table's current row. Their position, 0 to 3, is the record
        // number each is counted under.
        const char* columns[] = {"A", "E", "J", "K"};
        std::array<double, 4> rates{};
        for (int i = 0; i < 4; ++i) rates[static_cast<size_t>(i)] = t.fieldByName(columns[i]).asFloat();
        run.writes();
        // The four rates are four records, however many requests the model sends for them.
        const device::Verdict v = Model().WriteTaxRates(rates);
        // One verdict covers the whole write, so all four records share it.
        for (int i = 0; i < 4; ++i) run.counted(i, v);
        if (!Row().can.readsBackTaxRates) {
            log(StatusText);
            return;
        }
        // Read back what the register took.
        for (int i = 0; i < Model().TaxRateReads() && run.goOn(); ++i) {
            Model().ReadTaxRates(i);
            pause(Row().pacing.afterRateRead);
        }
    });
}

// ---- header ----

Outcome RegisterCommands::ReadHeader() {
    return deviceCommand(core_, "read-header", [&](DeviceRun& run) {
        if (!RequireConnected()) return;
        run.reads();
        Model().ReadHeader();
        run.readLines(0, 5);  // the header's five lines
    });
}

Outcome RegisterCommands::WriteHeader() {
    return deviceCommand(core_, "write-header", [&](DeviceRun& run) {
        if (!RequireConnected() || refuseUnsupported(run)) return;
        db::Table& t = dm_.f_objekat;
        t.open();
        // Pending edits are posted first, so the fields read below hold what the user typed.
        postIfEditing(t);
        log("Pokusavam upis naziva firme!");
        run.writes();
        // The model decides which columns are written. Index k is both the header line number and
        // the record counted.
        const std::vector<const char*> columns = Model().HeaderColumnsWritten();
        for (size_t k = 0; k < columns.size() && run.goOn(); ++k) {
            // noteCut reports a text longer than the line limit, but the full field text is still
            // what gets sent.
            noteCut(t.fieldByName(columns[k]).asString(), Row().limits.textLine, "Red zaglavlja " + std::to_string(k + 1));
            run.counted(static_cast<int64_t>(k), Model().WriteHeaderLine(static_cast<int>(k), t.fieldByName(columns[k]).asString()));
            pause(Row().pacing.afterHeaderLine);
        }
        // The header is read back whether or not the loop was stopped early.
        Model().ReadHeader();
    });
}

// ---- advertising lines ----

std::array<std::string, 2> RegisterCommands::readAdLines(DeviceRun* run) {
    std::array<std::string, 2> lines;
    for (int i = 0; i < 2; ++i) {
        // A line that could not be read becomes an empty string rather than ending the loop.
        lines[static_cast<size_t>(i)] = model(device::AdLinesModel).ReadAdLine(i).value_or("");
        // With no run given, nothing is counted. The write command's read-back relies on this.
        if (run) run->readNotStored(i);
    }
    return lines;
}

Outcome RegisterCommands::ReadAdLines(std::optional<std::array<std::string, 2>>& lines) {
    return deviceCommand(core_, "read-ads", [&](DeviceRun& run) {
        if (!RequireConnected()) return;
        run.reads();
        // The lines are assigned only once connected; otherwise the caller's optional is left
        // untouched.
        lines = readAdLines(&run);
    });
}

Outcome RegisterCommands::WriteAdLines(const std::array<std::string, 2>& bytes, std::optional<std::array<std::string, 2>>& lines) {
    return deviceCommand(core_, "write-ads", [&](DeviceRun& run) {
        if (!RequireConnected()) return;
        log("Pokusavam upis reklamnih poruka!");
        run.writes();
        for (int i = 0; i < 2; ++i) {
            // Both lines are always written: this loop does not check for Stop.
            run.counted(i, model(device::AdLinesModel).WriteAdLine(i, bytes[static_cast<size_t>(i)]));
            log(StatusText);
            pause(Row().pacing.afterAdLine);
        }
        // The read-back refreshes the caller's lines without adding reads to the Outcome.
        lines = readAdLines(nullptr);
    });
}
