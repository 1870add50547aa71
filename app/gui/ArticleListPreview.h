// The printed article list in a print preview, maximised and fitted to the page; it prints and
// saves (PDF, spreadsheet, CSV, plain text) to a file chosen through `dialogs`, where a save
// that fails is reported too.
#pragma once

#include "Dialogs.h"
#include "Q_listaArtikala.h"

class QWidget;

void PreviewArticleList(TrepLA& list, QWidget* parent, Dialogs& dialogs);
