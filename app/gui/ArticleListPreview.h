// The printed article list in a print preview, maximised and fitted to the page; it prints and
// saves (PDF, spreadsheet, CSV, plain text), and a save that fails goes to `reportError`.
#pragma once

#include <functional>
#include <string>

#include "Q_listaArtikala.h"

class QWidget;

void PreviewArticleList(TrepLA& list, QWidget* parent, const std::function<void(const std::string&)>& reportError);
