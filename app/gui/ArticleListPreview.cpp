/*
 * Shows the article list in a maximised A4 print preview whose pages are drawn by the list's
 * Render. It adds one toolbar action per export format; each action asks `dialogs` for a file name
 * and calls the matching TrepLA save method. The dialog runs with exec, so `list` and `dialogs`,
 * captured by reference, are alive for every call.
 */
#include "ArticleListPreview.h"

#include <QAction>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

void PreviewArticleList(TrepLA& list, QWidget* parent, Dialogs& dialogs) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle("Lista Artikala");
    // Qt emits this whenever the preview needs its pages generated, so Render must draw the whole
    // list onto the printer it is handed each time.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&list](QPrinter* p) { list.Render(*p); });
    // Only the first toolbar found gets the save actions; without one the preview still prints.
    if (auto* bar = dialog.findChild<QToolBar*>()) {
        struct Filter {
            const char* label;
            const char* filter;
            // A pointer to member lets one loop body serve all four formats by calling
            // (list.*save).
            void (TrepLA::*save)(const std::string&);
        } filters[] = {{"PDF", "PDF (*.pdf)", &TrepLA::SavePdf},
                       {"Excel", "Excel (*.xlsx)", &TrepLA::SaveWorkbook},
                       {"CSV", "CSV (*.csv)", &TrepLA::SaveCsv},
                       {"Tekst", "Tekst (*.txt)", &TrepLA::SaveText}};
        bar->addSeparator();
        for (const auto& f : filters) {
            // `f` is captured by value because the loop variable changes each pass; the dialog as
            // context object cuts the connection when it is destroyed.
            QObject::connect(bar->addAction(QString("Sacuvaj ") + f.label), &QAction::triggered, &dialog, [&, f] {
                const auto file = dialogs.SaveFileName(f.filter);
                // A cancelled file dialog saves nothing.
                if (!file) return;
                // A failed save is reported here: an exception must not leave through the
                // preview's event loop.
                try {
                    (list.*f.save)(*file);
                } catch (const std::exception& e) {
                    dialogs.ShowError("Greska upisa datoteke " + *file + "\r" + e.what());
                }
            });
        }
    }
    dialog.setWindowState(Qt::WindowMaximized);
    dialog.exec();
}
