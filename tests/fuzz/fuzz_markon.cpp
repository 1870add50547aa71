// The Markon receive path on arbitrary bytes: collection in chunks of any size, the frame
// check, the general answer and the dispatch with every decoder, on frames that pass the
// check as well as on raw bytes.
#include <cstring>
#include <stdexcept>

#include "FuzzSupport.h"
#include "Markon.h"
#include "MarkonAnswer.h"
#include "MarkonFrame.h"

namespace {

void dispatchGuarded(TMarkon& m, const TF_Podesavanje::Buffer& b) {
    try {
        m.IspitajFunkciju3(b);
    } catch (const std::exception&) {
        // a conversion or database error: the transport reports it as a comm error
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TF_Podesavanje link;
    static FuzzHost host;
    static TMarkon m(link, fuzzDatabase(), host);
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t sequence = in.byte();
    link.KodnaStrana = mode & 1;
    CitaniOperater = in.byte() % 22;

    if (mode & 2) {
        // A frame that passes the check: command, data and status bytes from the input.
        const uint8_t command = in.byte();
        const uint8_t* status = in.take(6);
        const size_t n = std::min<size_t>(in.byte() * 4u, in.left());
        const uint8_t* p = in.take(n);
        std::vector<uint8_t> st;
        for (int i = 0; i < 6; ++i) st.push_back(status + i < data + size ? status[i] : 0x80);
        const markon::Bytes f = markonAnswer(sequence, command, std::string(reinterpret_cast<const char*>(p), n), st);
        TF_Podesavanje::Buffer b{};
        std::memcpy(b.data(), f.data(), std::min(f.size(), b.size()));
        if (markon::ProvjeriOkvir(b.data(), b.size(), sequence)) dispatchGuarded(m, b);
        return 0;
    }
    const size_t chunk = 1 + in.byte();
    link.InputCount = 0;
    link.InputBuffer.fill(0);
    const TF_Podesavanje::Protocol protocol = markon::ProtocolFor(link);
    auto result = TF_Podesavanje::Assembly::More;
    while (in.left() > 0 && result == TF_Podesavanje::Assembly::More) {
        const size_t n = std::min(chunk, in.left());
        result = protocol.assemble(in.take(n), static_cast<int32_t>(n));
    }
    TF_Podesavanje::Buffer b = link.InputBuffer;
    markon::ProvjeriOkvir(b.data(), b.size(), sequence);
    dispatchGuarded(m, b);
    return 0;
}
