// The answer side of a request, as both protocols make it: an answer that passed its frame check
// and answers the request just sent goes to the protocol's handlers; anything else clears the
// verdicts and lets the protocol say why it was not taken. A handler that the local database
// refuses leaves the reason in the session's StoreError (the answer came; storing it failed).
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "Value.h"
#include "U_Podesavanje.h"

namespace device {

using Answer = TF_Podesavanje::Buffer;

inline std::function<void(Answer)> Dispatch(TF_Podesavanje& link, std::shared_ptr<bool> accepted,
                                            std::function<void(const Answer&)> handle,
                                            std::function<void(const Answer&)> refused) {
    return [&link, accepted = std::move(accepted), handle = std::move(handle),
            refused = std::move(refused)](const Answer& b) {
        try {
            if (*accepted) {
                handle(b);
                return;
            }
            link.ArtikalPrihvacen = 0;
            link.KomandaOK = 0;
            refused(b);
        } catch (const db::DbError& e) {
            link.StoreError = e.what();
            throw;
        }
    };
}

}  // namespace device
