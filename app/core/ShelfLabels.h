// The shelf labels of the list's articles as they stand: the price in force, and for an article a
// promotion sets the regular price it returns to and the promotion's last day.
#pragma once

#include <string>
#include <vector>

#include "CoreState.h"
#include "Labels.h"

class ShelfLabels : CorePart {
public:
    explicit ShelfLabels(CoreState& core) : CorePart(core) {}

    // The labels of articles `codes` (none: every article), in code order; a code the list lacks
    // is named in an error dialog and nothing is given.
    std::optional<std::vector<labels::Label>> Of(const std::vector<int>& codes);
    // Those labels as a PDF file; the number written, or -1 after an error dialog.
    int SavePdf(const std::vector<int>& codes, labels::Layout layout, const std::string& file);
};
