// Backups of the local database and restoring one. Whatever fails on the way, the database and
// every file the user chose stay as they were: a backup is written beside its target and renamed
// into place only when the engine finished it; a restore is checked whole before it replaces
// the database; nothing this code did not make is removed, but for the automatic backups past
// the last ten, which it recognises by their exact names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

#include "Backups.h"

#include "DM_db_source.h"
#include "Registers.h"

namespace fs = std::filesystem;

namespace {

std::string now(const char* format) {
    char buf[32];
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    std::strftime(buf, sizeof buf, format, &local);
    return buf;
}

bool allDigits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    return std::all_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace {

// The name part of each reason ("": a backup before a change, as every earlier version named it).
const char* reasonSuffix(Backups::Reason r) {
    switch (r) {
        case Backups::Reason::Daily: return "dnevna";
        case Backups::Reason::BeforeRestore: return "prije-vracanja";
        case Backups::Reason::BeforeTaking: return "prije-uzimanja";
        case Backups::Reason::Manual: return "rucna";
        case Backups::Reason::BeforeChange: break;
    }
    return "";
}

// The reason of an automatic backup's name (one already known to be such a name).
std::string reasonOfName(const std::string& name) {
    for (Backups::Reason r : {Backups::Reason::Daily, Backups::Reason::BeforeRestore, Backups::Reason::BeforeTaking,
                              Backups::Reason::Manual}) {
        const std::string tail = std::string("-") + reasonSuffix(r) + ".fbk";
        if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            return reasonSuffix(r);
    }
    return "";
}

}  // namespace

// The exact name the program gives an automatic backup: tarvela-YYYYMMDD-HHMMSS[-N][-REASON].fbk.
bool Backups::IsAutomaticBackupName(const std::string& name) {
    const std::string head = "tarvela-", tail = ".fbk";
    if (name.size() < head.size() + 15 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const size_t at = head.size();
    if (!allDigits(name, at, 8) || name[at + 8] != '-' || !allDigits(name, at + 9, 6)) return false;
    size_t end = name.size() - tail.size();
    if (const std::string reason = reasonOfName(name); !reason.empty()) end -= reason.size() + 1;
    const size_t rest = at + 15;
    if (rest == end) return true;
    return name[rest] == '-' && end > rest + 1 && end - rest - 1 <= 6 && allDigits(name, rest + 1, end - rest - 1) &&
           name[rest + 1] != '0';
}

namespace {

// Whether a and b are the one file (by device and inode); false when either is missing.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat x{}, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The automatic backups in `folder`, oldest first (their names sort by their time): regular
// files with exactly the name the program gives them, nothing else.
std::vector<fs::path> automaticBackups(const std::string& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::error_code fe;
        if (e.symlink_status(fe).type() != fs::file_type::regular) continue;
        if (Backups::IsAutomaticBackupName(e.path().filename().string())) files.push_back(e.path());
    }
    // By time, then by the number a second backup within one second got.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.filename().string(), y = b.filename().string();
        const std::string tx = x.substr(0, 23), ty = y.substr(0, 23);
        if (tx != ty) return tx < ty;
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    return files;
}

// A folder of the user's own: made owner-only when missing.
bool ensurePrivateFolder(const std::string& folder, std::string& error) {
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st{};
        if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        error = folder + ": " + std::strerror(ENOTDIR);
        return false;
    }
    error = folder + ": " + std::strerror(errno);
    return false;
}

// A new empty file beside `target` with a unique name, owner-only.
std::string temporaryBeside(const std::string& target, std::string& error) {
    std::string name = target + ".tmp-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = target + ": " + std::strerror(errno);
        return {};
    }
    ::close(fd);
    return name;
}

}  // namespace

bool Backups::backupInto(const std::string& target, const std::string& keep, std::string& error) {
    // The engine is given absolute paths: a relative "x:y/..." would name a server.
    std::error_code ec;
    const std::string temporary = temporaryBeside(fs::absolute(target, ec).string(), error);
    if (temporary.empty()) return false;
    try {
        dm_.Backup(temporary);
    } catch (const std::exception& e) {
        fs::remove(temporary, ec);  // ours alone: no half-written backup may pass for one
        error = e.what();
        return false;
    }
    ::chmod(temporary.c_str(), 0600);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = target + ": " + std::strerror(errno);
        fs::remove(temporary, ec);
        return false;
    }
    log("Rezervna kopija baze: " + target);
    if (fs::path(target).parent_path() == fs::path(core_.BackupFolder()).parent_path() &&
        IsAutomaticBackupName(fs::path(target).filename().string())) {
        // Each reason keeps its own newest ones; the file a restore is about to read is never
        // rotated away.
        std::map<std::string, std::vector<fs::path>> byReason;
        for (const fs::path& f : automaticBackups(core_.BackupFolder()))
            if (keep.empty() || !sameFile(f.string(), keep)) byReason[reasonOfName(f.filename().string())].push_back(f);
        for (const auto& [reason, files] : byReason) {
            const size_t kept = reason == reasonSuffix(Reason::Daily) ? KeptDaily : Kept;
            for (size_t i = 0; i + kept < files.size(); ++i) fs::remove(files[i], ec);
        }
    }
    return true;
}

std::vector<Backups::File> Backups::List() {
    std::vector<File> files;
    for (const fs::path& p : automaticBackups(core_.BackupFolder())) {
        const std::string name = p.filename().string();
        File f;
        f.path = p.string();
        // tarvela-YYYYMMDD-HHMMSS...: the name says when.
        f.time = name.substr(8, 4) + "-" + name.substr(12, 2) + "-" + name.substr(14, 2) + " " + name.substr(17, 2) + ":" +
                 name.substr(19, 2) + ":" + name.substr(21, 2);
        std::error_code ec;
        const auto size = fs::file_size(p, ec);
        f.size = ec ? 0 : static_cast<int64_t>(size);
        f.reason = reasonOfName(name);
        for (char& c : f.reason)
            if (c == '-') c = ' ';
        if (f.reason.empty()) f.reason = "prije izmjene";
        files.push_back(std::move(f));
    }
    std::reverse(files.begin(), files.end());
    return files;
}

std::string Backups::newAutomaticBackupName(std::string& error, Reason reason) {
    if (!ensurePrivateFolder(core_.BackupFolder(), error)) return {};
    const std::string stem = core_.BackupFolder() + "tarvela-" + now("%Y%m%d-%H%M%S");
    const std::string suffix = *reasonSuffix(reason) ? std::string("-") + reasonSuffix(reason) : std::string();
    std::string target = stem + suffix + ".fbk";
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(target, ec)); ++n)
        target = stem + "-" + std::to_string(n) + suffix + ".fbk";
    return target;
}

bool Backups::MakeBackup(const std::string& file, Reason reason) {
    if (dm_.OnServer()) {
        // The server's files are the server's: its administrator backs them up there.
        log("Rezervna kopija se ne pravi: baza je na serveru");
        return file.empty();
    }
    const char* failed = "Rezervna kopija baze nije napravljena!\r";
    std::string error, target = file;
    if (target.empty()) {
        target = newAutomaticBackupName(error, reason);
        if (target.empty()) {
            dialogs_.ShowError(failed + error);
            return false;
        }
    } else {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(target, ec);
        if (sameFile(target, dm_.DatabaseName) || target == dm_.DatabaseName) {
            dialogs_.ShowError(std::string(failed) + target + " je sama baza podataka: rezervna kopija ide u drugu datoteku");
            return false;
        }
        if (fs::exists(st)) {
            if (st.type() != fs::file_type::regular) {
                dialogs_.ShowError(std::string(failed) + target + " postoji i nije obicna datoteka");
                return false;
            }
            if (!dialogs_.Confirm("Datoteka " + target + " vec postoji. Zamijeniti je rezervnom kopijom?")) {
                dialogs_.ShowError(std::string(failed) + "Datoteka " + target + " vec postoji (nije zamijenjena)");
                return false;
            }
        }
    }
    if (!backupInto(target, {}, error)) {
        dialogs_.ShowError(failed + error);
        return false;
    }
    return true;
}

void Backups::DailyBackup() {
    if (!dm_.Connected() || dm_.OnServer()) return;
    const std::string prefix = "tarvela-" + now("%Y%m%d") + "-";
    for (const auto& f : automaticBackups(core_.BackupFolder()))
        if (f.filename().string().rfind(prefix, 0) == 0) return;
    // The day's backup is a safety net, not what the user asked for: a failure is said in the
    // log and the command goes on.
    std::string error;
    const std::string target = newAutomaticBackupName(error, Reason::Daily);
    if (target.empty() || !backupInto(target, {}, error)) log("Rezervna kopija baze nije napravljena: " + error);
}

bool Backups::RestoreBackup(const std::string& file) {
    if (!core_.settings.Database.empty()) {
        dialogs_.ShowError("Rezervna kopija se vraca samo u lokalnu bazu; baza na serveru se vraca na serveru");
        return false;
    }
    const std::string failed = "Greska vracanja baze iz " + file + "\r";
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        dialogs_.ShowError("Nema rezervne kopije " + file);
        return false;
    }
    const std::string database = core_.LocalDatabaseFile();
    if (sameFile(file, database)) {
        dialogs_.ShowError(failed + file + " je sama baza podataka, a ne rezervna kopija");
        return false;
    }
    dm_.DatabaseName = database;
    // No other program may use the database while it is replaced, nor start to.
    std::string error;
    if (!dm_.HoldExclusively(error)) {
        dialogs_.ShowError("Baza se ne moze zamijeniti: otvorena je u drugom programu\r" + error);
        return false;
    }
    struct Shared {
        Tdm_db& dm;
        ~Shared() { dm.HoldShared(); }
    } backToShared{dm_};

    // The database as it is now is kept as a backup, so that the restore itself can be undone;
    // one that cannot be opened at all is moved aside and kept instead.
    std::string damagedReason;
    if (fs::exists(fs::symlink_status(database, ec))) {
        try {
            if (!dm_.Connected()) dm_.Open();
        } catch (const db::DbError& e) {
            if (e.inUse) {
                dialogs_.ShowError("Baza se ne moze zamijeniti: otvorena je u drugom programu ili nije dostupna\r" +
                                   std::string(e.what()));
                return false;
            }
            damagedReason = e.what();
        }
        if (damagedReason.empty()) {
            const std::string target = newAutomaticBackupName(error, Reason::BeforeRestore);
            if (target.empty() || !backupInto(target, file, error)) {
                dialogs_.ShowError("Rezervna kopija baze nije napravljena!\r" + error);
                return false;
            }
            try {
                dm_.CommitIfActive();
            } catch (const std::exception&) {
                // Every change was committed when it was made, and the backup holds them all.
            }
            dm_.SQL.detach();
        } else if (!dialogs_.Confirm("Baza " + database + " se ne moze otvoriti (" + damagedReason +
                                     "). Bice sacuvana pod drugim imenom i zamijenjena rezervnom kopijom " + file +
                                     ". Nastaviti?")) {
            dialogs_.ShowError("Baza se ne moze otvoriti i nije zamijenjena\r" + damagedReason);
            return false;
        }
    }

    // Restored into a folder of its own beside the database, checked whole, then renamed over it.
    std::string folder = (fs::path(database).parent_path() / ".tarvela-restore-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        dialogs_.ShowError(failed + std::strerror(errno));
        return false;
    }
    const std::string restoring = folder + "/" + Tdm_db::FileName;
    struct Cleanup {
        std::string folder, file;
        ~Cleanup() {
            std::error_code e;
            fs::remove(file, e);
            fs::remove(folder, e);  // only when empty: ours alone
        }
    } cleanup{folder, restoring};
    std::vector<std::pair<std::string, int64_t>> counts;
    try {
        const auto reported = Tdm_db::Restore(file, restoring);
        ::chmod(restoring.c_str(), 0600);
        // What the backup says each register held is older than the registers.
        counts = Tdm_db::CheckRestored(restoring, reported, forgetWhatRegistersHold);
    } catch (const std::exception& e) {
        dialogs_.ShowError(failed + e.what());
        return false;
    }
    if (!damagedReason.empty()) {
        // Kept under a name nothing has (a second repair within the same second gets "-2", ...):
        // a hard link never replaces a file, and the restored file then takes the old name.
        const std::string stem = database + ".damaged-" + now("%Y%m%d-%H%M%S");
        std::string aside = stem;
        bool kept = false;
        for (int n = 2; n < 1000 && !kept; ++n) {
            if (::link(database.c_str(), aside.c_str()) == 0) kept = true;
            else if (errno == EEXIST) aside = stem + "-" + std::to_string(n);
            else if (!fs::exists(fs::symlink_status(aside, ec)) && ::rename(database.c_str(), aside.c_str()) == 0)
                kept = true;  // a file system without hard links
            else break;
        }
        if (!kept) {
            dialogs_.ShowError(failed + "Ostecena baza se ne moze sacuvati kao " + aside);
            return false;
        }
        log("Ostecena baza sacuvana kao " + aside);
    }
    if (::rename(restoring.c_str(), database.c_str()) != 0) {
        dialogs_.ShowError(failed + std::strerror(errno));
        return false;
    }
    log("Baza vracena iz rezervne kopije " + file);
    for (const auto& [table, rows] : counts) log("  " + table + ": " + std::to_string(rows));
    return true;
}
