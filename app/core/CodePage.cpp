/*
 * Converts the shop's single-byte texts to and from Qt strings by lookup in two tables per code
 * page, built once from iconv on first use and shared by every function here. Decoding and
 * encoding map one byte to one UTF-16 unit and back, and lettersNotHeld uses the reverse table to
 * say which characters could not be stored. displayText tries UTF-8 first and falls back to the
 * code page. alphabetOrder hands back a comparator whose copies share one cache of collation keys,
 * and searchFolded turns text into the form a search compares.
 */
#include "CodePage.h"

#include <iconv.h>

#include <QCollator>
#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <array>
#include <memory>
#include <unordered_map>

namespace {

// Both tables are built once with iconv, byte by byte; after that a conversion is a lookup.
struct Table {
    // Indexed by the byte value; fromUnicode is the reverse map, used for encoding and for
    // deciding what the code page holds.
    std::array<char16_t, 256> toUnicode{};
    QHash<char16_t, unsigned char> fromUnicode;

    // If iconv_open fails, every byte b decodes to U+00b, so the table still round-trips.
    explicit Table(const char* name) {
        iconv_t cd = iconv_open("UTF-16LE", name);
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char16_t out = u'?';
            char* ip = &in;
            char* op = reinterpret_cast<char*>(&out);
            size_t il = 1, ol = sizeof out;
            // One input byte becomes one UTF-16LE unit in `out`; a failed conversion leaves `ol`
            // unused and takes the fallback below.
            if (cd == reinterpret_cast<iconv_t>(-1) || iconv(cd, &ip, &il, &op, &ol) == size_t(-1))
                // A byte the code page leaves unused keeps a character of its own (its C1
                // control), so that decoding and encoding again gives the same byte.
                out = char16_t(b);
            toUnicode[b] = out;
            // When several bytes decode to the same character, the lowest byte is the one encoding
            // gives back.
            if (!fromUnicode.contains(out)) fromUnicode.insert(out, static_cast<unsigned char>(b));
        }
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

const Table& tableOf(CodePage cp) {
    // Function-local statics: each table is built on the first call, and C++ makes that
    // initialisation happen once even across threads.
    static const Table latinica("CP1250"), cirilica("CP1251");
    return cp == CodePage::Cirilica ? cirilica : latinica;
}

}  // namespace

QString decodeText(const std::string& bytes, CodePage cp) {
    const Table& t = tableOf(cp);
    QString s(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    for (size_t i = 0; i < bytes.size(); ++i)
        s[static_cast<qsizetype>(i)] = QChar(t.toUnicode[static_cast<unsigned char>(bytes[i])]);
    return s;
}

std::string encodeText(const QString& text, CodePage cp) {
    const Table& t = tableOf(cp);
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    // Iterates UTF-16 units, so a character beyond U+FFFF becomes two '?' bytes.
    for (QChar c : text) out += static_cast<char>(t.fromUnicode.value(c.unicode(), '?'));
    return out;
}

QString lettersNotHeld(const QString& text, CodePage cp) {
    const Table& t = tableOf(cp);
    QStringList found;
    // UCS-4 makes a character beyond U+FFFF a single entry, so the c > 0xFFFF test catches it and
    // names it once.
    for (char32_t c : text.toUcs4()) {
        QString shown;
        // A control code would reach the register as a command of its own.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            switch (c) {
                case '\t': shown = "TAB"; break;
                case 0x1B: shown = "ESC"; break;
                case '\n': shown = "novi red"; break;
                case '\r': shown = "CR"; break;
                // For example, NUL is named "kontrolni znak 00" and DEL (0x7F) "kontrolni znak
                // 7F".
                default: shown = "kontrolni znak " + QString::number(static_cast<uint>(c), 16).rightJustified(2, '0').toUpper();
            }
        } else if (c > 0xFFFF || !t.fromUnicode.contains(static_cast<char16_t>(c))) {
            shown = QString::fromUcs4(&c, 1);
        }
        // Names keep the order of first appearance: "a\tb\t" gives only "TAB".
        if (!shown.isEmpty() && !found.contains(shown)) found.push_back(shown);
    }
    return found.join(", ");
}

std::string latin1Bytes(const QString& text) {
    // Qt turns characters outside Latin-1 into '?'.
    QByteArray b = text.toLatin1();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

QString displayText(const std::string& text, CodePage cp) {
    // Stateless, so hasError reflects only this text.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return utf8.hasError() ? decodeText(text, cp) : s;
}

std::function<int(const std::string&, const std::string&)> alphabetOrder(CodePage cp) {
    struct Keys {
        QCollator collator;
        std::unordered_map<std::string, QCollatorSortKey> seen;
        const QCollatorSortKey& of(const std::string& bytes, CodePage cp) {
            // Clearing drops every cached key; later look-ups rebuild them as needed.
            if (seen.size() > 200000) seen.clear();  // bounded: a list holds far fewer names
            auto it = seen.find(bytes);
            if (it == seen.end()) it = seen.emplace(bytes, collator.sortKey(decodeText(bytes, cp))).first;
            return it->second;
        }
    };
    auto keys = std::make_shared<Keys>();
    keys->collator = QCollator(cp == CodePage::Cirilica ? QLocale(QLocale::Serbian, QLocale::CyrillicScript, QLocale::Serbia)
                                                        : QLocale(QLocale::Croatian, QLocale::Croatia));
    return [keys, cp](const std::string& a, const std::string& b) {
        if (a == b) return 0;
        const QCollatorSortKey ka = keys->of(a, cp);  // a copy: the second look-up may clear
        return ka.compare(keys->of(b, cp));
    };
}

QString searchFolded(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() == QChar::Mark_NonSpacing) continue;
        if (c == QChar(0x0110) || c == QChar(0x0111)) {  // Đ đ: no decomposition of their own
            out += QLatin1Char('d');
            continue;
        }
        out += c.toCaseFolded();
    }
    return out;
}
