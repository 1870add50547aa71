/*
 * Puts the program's dialogs in front of the user as Qt modal boxes, prompts and file choosers,
 * each modal over `parent_`. Text coming from the core passes through `shown`, which converts it
 * with the Latinica code page and evens out its line endings, while text the user types is handed
 * back as UTF-8. Both file choosers open in `folderToStart` and, once a file is picked, `remember`
 * writes that file's folder back to the same settings file, so the next chooser opens there.
 * `LoadShopLanguage` separately installs Qt's own base translation for the Croatian locale.
 */
#include "WidgetDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSettings>
#include <QTranslator>

#include "CodePage.h"

namespace {
// Converts bytes from the core into a QString with the Latinica code page. CRLF is turned into LF
// before any lone CR is replaced, because the other order would turn "\r\n" into "\n\n" and add a
// blank line. For example, "a\r\nb\rc" becomes "a\nb\nc".
QString shown(const std::string& text) {
    QString s = displayText(text, CodePage::Latinica);
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}
// Where the folder last used is kept: the user's desktop settings, beside the window's size.
constexpr const char* ViewOrganization = "tarvela";
constexpr const char* ViewFile = "window";
}  // namespace

bool LoadShopLanguage() {
    // The translator is parented to the application so that it lives as long as the application
    // does. If loading or installing fails, it is deleted right away rather than left until exit.
    auto* qt = new QTranslator(qApp);
    if (qt->load(QLocale(QLocale::Croatian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QApplication::installTranslator(qt))
        return true;
    delete qt;
    return false;
}

QString WidgetDialogs::folderToStart() const {
    QSettings view(QSettings::IniFormat, QSettings::UserScope, ViewOrganization, ViewFile);
    const QString last = view.value("lastFolder").toString();
    // A stored folder that has since been removed or moved is not used, and the chooser opens in
    // `StartFolder` instead.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return QString::fromStdString(StartFolder);
}

void WidgetDialogs::remember(const QString& file) const {
    QSettings view(QSettings::IniFormat, QSettings::UserScope, ViewOrganization, ViewFile);
    // Only the chosen file's absolute folder is stored. Save and Open share this one key, so using
    // either one sets where the next chooser of either kind opens.
    view.setValue("lastFolder", QFileInfo(file).absolutePath());
}

void WidgetDialogs::ShowError(const std::string& text) {
    QMessageBox::critical(parent_, QApplication::applicationName(), shown(text));
}

void WidgetDialogs::ShowMessage(const std::string& text) {
    QMessageBox::information(parent_, QApplication::applicationName(), shown(text));
}

bool WidgetDialogs::Confirm(const std::string& text) {
    // Only the Yes answer returns true. Any other answer, including closing the box, returns
    // false.
    return QMessageBox::question(parent_, QApplication::applicationName(), shown(text)) == QMessageBox::Yes;
}

std::optional<std::string> WidgetDialogs::InputQuery(const std::string& title,
                                                     const std::string& prompt,
                                                     const std::string& initial) {
    bool ok = false;
    QString s = QInputDialog::getText(parent_, shown(title), shown(prompt), QLineEdit::Normal,
                                      shown(initial), &ok);
    // Cancel returns no value. This is different from an accepted empty entry, which returns an
    // empty string.
    if (!ok) return std::nullopt;
    // As typed (UTF-8), as the command line passes text: a name keeps its š.
    QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::optional<std::string> WidgetDialogs::SaveFileName(const std::string& filter) {
    QString f = QFileDialog::getSaveFileName(parent_, QString(), folderToStart(), QString::fromStdString(filter));
    // An empty name means the user cancelled, so nothing is remembered in that case.
    if (f.isEmpty()) return std::nullopt;
    remember(f);
    return f.toStdString();
}

std::optional<std::string> WidgetDialogs::OpenFileName(const std::string& filter) {
    QString f = QFileDialog::getOpenFileName(parent_, QString(), folderToStart(), QString::fromStdString(filter));
    if (f.isEmpty()) return std::nullopt;
    remember(f);
    return f.toStdString();
}
