/*
 * Lists each supported register model once, in a static table built on the first call to Models
 * and kept for the program's life; ModelIndex finds a row by its key. Each row pairs the model's
 * limits, capabilities and waits with a factory for its DeviceModel and another for a simulated
 * register served on a pty.
 */
#include "Registry.h"

#include "MarkonDevice.h"
#include "MarkonFrame.h"
#include "MarkonModel.h"
#include "OrbellaDevice.h"
#include "OrbellaFrame.h"
#include "OrbellaModel.h"

namespace device {

const std::vector<ModelRow>& Models() {
    static const std::vector<ModelRow> rows = {
        {"orbella", "Orbella",
         Limits{.articles = 12000, .deleteUpTo = 65536, .operators = 25, .groups = 8, .articleName = 36,
                .maxPrice = orbella::MaxPrice, .articleGroups = 16},
         Capabilities{.deletesOperators = true, .writesGroups = true, .writesHeader = true, .readsBackTaxRates = true},
         Pacing{.afterGroupRead = 50, .afterRateRead = 100},
         [](TF_Podesavanje& l, Tdm_db& dm, THostWindow& h) { return std::make_unique<TOrbellaModel>(l, dm, h); },
         "ORB0000000001",
         [](const std::string& memory) {
             // The simulated register is given the same IBO the row names in simulatedIbo.
             return sim::PtyDevice::Serve(std::make_shared<sim::OrbellaDevice>("ORB0000000001", memory));
         }},
        {"markon", "Markon",
         Limits{.articles = 7100, .deleteUpTo = 9999, .operators = 18, .groups = 50, .articleName = 18,
                .maxPrice = markon::MaxPrice},
         Capabilities{.filesByRate = true},
         Pacing{},
         [](TF_Podesavanje& l, Tdm_db& dm, THostWindow& h) { return std::make_unique<TMarkonModel>(l, dm, h); },
         "MK0000000001",
         [](const std::string& memory) {
             return sim::PtyDevice::Serve(std::make_shared<sim::MarkonDevice>("MK0000000001", memory));
         }},
    };
    // A reference to the one static table, so row positions stay fixed for the whole run.
    return rows;
}

int ModelIndex(std::string_view key) {
    const auto& rows = Models();
    // A linear, case-sensitive match on the key: "markon" gives 1, "Markon" gives -1.
    for (size_t i = 0; i < rows.size(); ++i)
        if (key == rows[i].key) return static_cast<int>(i);
    return -1;
}

}  // namespace device
