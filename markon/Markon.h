// The Markon protocol: request operations, the general answer, the dispatch and the decoders,
// over the device session of the link and the local tables.
#pragma once

#include <cstdint>
#include <string>

#include "TableStore.h"
#include "MarkonFrame.h"
#include "U_Podesavanje.h"

class Tdm_db;
class THostWindow;

namespace markon {
// The Markon's side of an exchange on `link`: its answer collection up to the end byte over the
// link's input buffer and its read count. The caller adds the frame check and the dispatch.
TF_Podesavanje::Protocol ProtocolFor(TF_Podesavanje& link);
}  // namespace markon

// The six status bytes of the last general answer or status report, as hexadecimal text.
extern thread_local std::string StatusHex;
// The operator number of the last command 112 request.
extern thread_local int32_t CitaniOperater;

class TMarkon {
public:
    TMarkon(TF_Podesavanje& link, Tdm_db& dm, THostWindow& host);

    // ---- connect ----
    void PosaljiIBSA();
    void CitajIBO();
    // ---- master data ----
    void UpisiPoreskeStope();
    void CitajPoreskeStope();
    void PostaviLozinkuOperatera(int32_t newPassword);
    void UpisTrenutnogOperatera();
    // The write of UpisTrenutnogOperatera for an operator given (an empty password: its number).
    void UpisOperatera(int32_t number, const std::string& name, const std::string& passwordText);
    void UpisiOperatera();
    void CitajOperatera(int32_t number);
    void CitajTrenutnogOperatera();
    void CitajArtikl(int32_t number);
    void UpisiArtikl();
    void ObrisiArtikl(int32_t number);
    void CitajOdjeljenje(int32_t number);
    void CitajTekstLiniju(int32_t line);

    // ---- answers ----
    bool OpstiOdgovor(const uint8_t* b);
    void IspitajFunkciju3(const TF_Podesavanje::Buffer& b);

    const markon::Bytes& LastRequest() const { return lastRequest_; }

    // Where reads put what the register sent (none: the local list).
    void SetSink(device::RecordSink* sink) { sink_ = sink ? sink : &store_; }
    device::RecordSink& Sink() { return *sink_; }

private:
    // Advances the sequence, then sends unless `valid` is false (an invalid input still uses up
    // a sequence number, as the device side expects). `record`: the number a read's answer must
    // carry after its "P" and one byte (an answer about another record is no answer).
    void send(uint8_t command, const std::string& data, bool valid = true, const std::string& record = {});

    bool answersRecord(const std::string& record) const;
    void OdgovorFn48(const uint8_t* b, int code);
    void OdgovorFn50(const uint8_t* b);
    std::string OdgovorFn51(const uint8_t* b);
    void OdgovorFn53(const uint8_t* b);
    std::string OdgovorFn62(const uint8_t* b);
    void OdgovorFn64(const uint8_t* b, bool withDate, int code);
    void OdgovorFn68(const uint8_t* b);
    void OdgovorFn72(const uint8_t* b);
    void OdgovorFn74(const uint8_t* b);
    void OdgovorFn90(const uint8_t* b);
    void OdgovorFn91(const uint8_t* b);
    void OdgovorFn96(const uint8_t* b);
    void OdgovorFn97(const uint8_t* b);
    void OdgovorFn99(const uint8_t* b);
    void OdgovorFn107(const uint8_t* b);
    void OdgovorFn112(const uint8_t* b);
    void OdgovorFn131(const uint8_t* b);
    std::string OdgovorFn149(const uint8_t* b);
    std::string OdgovorFn150(const uint8_t* b, bool returnsText);
    std::string OdgovorFn160(const uint8_t* b);

    TF_Podesavanje& link_;
    Tdm_db& dm_;
    THostWindow& host_;
    markon::Bytes lastRequest_;
    device::TableStore store_{dm_, link_};
    device::RecordSink* sink_ = &store_;
};
