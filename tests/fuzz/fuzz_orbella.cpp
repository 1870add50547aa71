// The Orbella receive path on arbitrary bytes: the answer assembly fed in chunks of any size,
// its frame check, and the dispatch with every answer handler, on frames that pass the check
// as well as on raw bytes.
#include <cstring>
#include <stdexcept>

#include "FuzzSupport.h"
#include "Orbella.h"
#include "OrbellaFrame.h"

namespace {

constexpr std::array<uint8_t, 2> Address{0x01, 0x11};

void dispatchGuarded(TOrbella& o, const TF_Podesavanje::Buffer& b) {
    try {
        o.IspitajFunkciju2(b);
    } catch (const std::exception&) {
        // a conversion or database error: the transport reports it as a comm error
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TF_Podesavanje link;
    static FuzzHost host;
    static TOrbella o(link, fuzzDatabase(), host);
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    link.AdresaKase = Address;
    link.ArtSifra = in.byte() | (in.byte() << 8);
    link.ArtOdjeljenje = in.byte();
    host.codePage = mode & 1;
    LastCommand = in.byte();

    if (mode & 2) {
        // A frame that passes the check: command and data from the input reach the handlers.
        const uint8_t command = in.byte();
        const size_t n = std::min<size_t>(in.byte(), in.left());
        const uint8_t* p = in.take(n);
        orbella::Bytes payload(p, p + n);
        orbella::Bytes frame = orbella::BuildFrame(Address, {0, 0, 0x20}, 1, command, payload);
        TF_Podesavanje::Buffer b{};
        std::memcpy(b.data(), frame.data(), std::min(frame.size(), b.size()));
        dispatchGuarded(o, b);
        return 0;
    }
    // The bytes as a line delivers them, in chunks of the size the input chooses.
    const size_t chunk = 1 + in.byte();
    link.InputCount = 0;
    link.InputBuffer.fill(0);
    auto check = [&] { return orbella::ProvjeriOdziv(link.InputBuffer.data(), link.InputBuffer.size(), Address); };
    const TF_Podesavanje::Protocol protocol = orbella::ProtocolFor(link);
    auto result = TF_Podesavanje::Assembly::More;
    while (in.left() > 0 && result == TF_Podesavanje::Assembly::More) {
        const size_t n = std::min(chunk, in.left());
        result = protocol.assemble(in.take(n), static_cast<int32_t>(n));
    }
    if (result == TF_Podesavanje::Assembly::Complete) check();
    dispatchGuarded(o, link.InputBuffer);
    return 0;
}
