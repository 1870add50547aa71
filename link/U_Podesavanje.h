// The device link object: the serial port to the fiscal device, the device session through
// which the main window and the protocols hand values to each other, and one send-and-receive
// exchange per protocol. The link knows no protocol: each exchange is given the frame check
// and the dispatch of the protocol that asked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "Port.h"
#include "PortSchemes.h"
#include "XComDrv.h"

// The latest status or result message; the main window adds it to its status log. These three
// and the Markon's two are each thread's own: registers on their own ports run side by side,
// each session on a thread of its own.
extern thread_local std::string StatusText;
// Command code of the last Orbella request (its byte 7).
extern thread_local int32_t LastCommand;
// Set by an identification answer; read by the connect command.
extern thread_local bool DeviceAnswered;

class TF_Podesavanje {
public:
    static constexpr int InputBufferSize = 2000;
    static constexpr int ChunkSize = 500;
    using Buffer = std::array<uint8_t, InputBufferSize>;

    // How the assembly of an answer stands after the bytes so far.
    enum class Assembly { More, Complete, Broken };

    // What a protocol gives an exchange: its assembler, which takes the bytes of each read as
    // they arrive into InputBuffer and InputCount; how many reads an answer may take; the frame
    // check of the collected answer (it may rearrange InputBuffer); the dispatch; and the steps
    // in which the protocols' exchanges differ.
    struct Protocol {
        std::function<bool()> checkFrame;
        std::function<void(Buffer)> dispatch;  // gets a copy of InputBuffer
        std::function<Assembly(const uint8_t* chunk, int32_t n)> assemble;
        int reads = 10;
        bool letEventsRunFirst = false;
        bool noteCommand = false;  // LastCommand is the request's byte 7
        std::string (*shortWrite)(uint32_t written) = nullptr;  // StatusText of a short write
        const char* beforeDispatch = nullptr;                    // StatusText for the dispatch (null: as it is)
        bool checkWhateverCame = false;                          // else only a complete answer is checked
    };

    TF_Podesavanje();

    const std::string Caption = "ZENTOR FISKALNI UREDJAJI - ORBELLA";
    TXComm XComm1;

    Buffer InputBuffer{};
    int32_t InputCount = 0;
    int32_t ReadTimeout = 0;
    std::array<uint8_t, 2> AdresaKase{};
    std::array<uint8_t, 3> IBFKBajtovi{};
    int32_t BrojPaketa = 0;
    std::string IBSA;
    std::string IBO;
    uint8_t ArtikalPrihvacen = 0;
    uint8_t KomandaOK = 0;
    std::string OdzivTekst;
    uint8_t KodnaStrana = 0;
    int32_t ArtSifra = 0;
    int32_t ArtOdjeljenje = 0;
    int32_t ArtStopa = 0;
    std::string ArtBarKod;
    double ArtCijena = 0;
    std::string ArtNaziv;
    uint8_t ArtStopaSlovo = 0;
    std::string GrupaNaziv;
    int32_t OpSifra = 0;
    std::string OpNaziv;
    int32_t OpLozinka = 0;
    std::array<double, 4> PoreskeStope{};
    int32_t StopaIndeks = 0;
    int32_t RedBroj = 0;

    // The article record that deletes `code` in a device: an empty name (36 bytes 0xFF), group 1,
    // rate 0, bar code of fourteen zeros, price 0.
    void SetEmptyArticle(int32_t code);

    // The port every exchange goes through (the serial component unless another is set).
    Port& CurrentPort() { return *port_; }
    // Opens the port for a session with `s`; a port that an earlier exchange left open (it
    // ended with an error) is closed first. A COM name pointed (TARVELA_COM<n>) at a network
    // address, or a network address itself, goes over the network. Throws EDeviceError.
    void OpenPort(const PortSettings& s);

    // One exchange: write, assemble the answer, check it, close the port, dispatch, each step
    // as the protocol `p` makes it. Send_Fn2 is the Orbella's, Send_Fn3 the Markon's.
    void Send_Fn2(const uint8_t* request, int32_t count, bool wait, const Protocol& p) { exchange(request, count, wait, p); }
    void Send_Fn3(const uint8_t* request, int32_t count, bool wait, const Protocol& p) { exchange(request, count, wait, p); }

    // Lets pending window messages be processed (set by the front end; may be empty).
    std::function<void()> ProcessMessages;
    // Runs once a request is on its way, while the register takes it in and answers: work that
    // need not hold the line up goes here (the last stored change's commit).
    std::function<void()> WhileWaiting;

    // How the last request ended on the line: a complete answer that passed its frame check,
    // no such answer (port error, silence, a broken or failed frame, a short write), or not
    // sent at all because its own operation refused it.
    enum class Outcome { Answered, Failed, NotSent };
    Outcome LastOutcome = Outcome::Answered;
    // Exchanges since the program started, those that failed, and the failures since the last
    // answered one: long commands read these to report failures and to stop on a dead line.
    int64_t Exchanges = 0;
    int64_t FailedExchanges = 0;
    int32_t FailuresInARow = 0;
    // Bytes that crossed the line since the program started, both ways.
    int64_t BytesOnTheLine = 0;
    // Why the last answer could not be stored in the local database (empty: it could, or
    // there was nothing to store), set by the protocol's dispatch; and how often that happened.
    std::string StoreError;
    int64_t StoreFailures = 0;
    // What the answer handlers did to the local tables: records stored from the register's
    // answers, and local rows removed because the register's slot was empty. A read command's
    // closing line counts them.
    int64_t RecordsStored = 0;
    int64_t RecordsRemoved = 0;
    // A request refused by its own operation before anything was sent: no verdict of an
    // earlier exchange may stand for it.
    void RefuseBeforeSending();

    // When not 0: an exchange that has received nothing at all after this many milliseconds
    // gives up its remaining reads (a search for registers need not wait out a silent port's
    // every read).
    int32_t SilenceLimitMs = 0;

    // Strict timing: every read waits out its full limit even when the answer is complete,
    // as the device link always did. Off by default; TARVELA_STRICT_TIMING=1 turns it on.
    bool StrictTiming = false;
    // Traffic log for support: each write and read chunk of an exchange is appended to this
    // file as a line "<ms since epoch> <TX|RX> <count> <hex bytes>". Empty: no log.
    // Set from TARVELA_TRAFFIC_LOG at creation.
    std::string TrafficLog;

private:
    // Every exchange starts without the verdicts of the one before.
    void beginExchange();
    void endExchange(bool answered);
    bool exchangeOpen_ = false;
    void logTraffic(const char* direction, const uint8_t* bytes, size_t n) const;
    void exchange(const uint8_t* request, int32_t count, bool wait, const Protocol& p);
    // Reads up to p.reads chunks, each handed to the assembler, until it has more than More to
    // say; returns its last answer.
    Assembly collect(const Protocol& p);
    SerialPort serial_{XComm1};
    std::unique_ptr<Port> addressed_;  // the port of an address (PortSchemes), made when opened
    Port* port_ = &serial_;
};
