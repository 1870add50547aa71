// What the device transport needs of a line to the register, whatever carries it: open, close,
// write, and read until the answer is complete. The serial component is one implementation; a
// network connection can be another.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "XComDrv.h"

// Where a port goes and how fast: a COM name ("COM1") or a device path, and the line speed.
struct PortSettings {
    std::string name;
    std::optional<TBaudRate> baud;  // none: the speed the port had
};

class Port {
public:
    // Each block of a read as it arrives; true when the bytes so far make a whole answer.
    using Complete = std::function<bool(const uint8_t* block, uint32_t n)>;

    virtual ~Port() = default;
    // Takes `s` for the next open (an open port keeps its settings until it is closed).
    virtual void Configure(const PortSettings& s) = 0;
    // Failures throw EDeviceError with the component's message and the system's reason.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual uint32_t Write(const uint8_t* data, uint32_t n) = 0;
    // Reads up to `max` bytes within `timeoutMs` from the call; with `complete` it ends as soon
    // as that says the answer is whole, without it it waits out the limit.
    virtual uint32_t Read(uint8_t* buffer, uint32_t max, uint32_t timeoutMs, const Complete& complete) = 0;
};

// The serial component as a port: eight data bits, no parity, one stop bit.
class SerialPort : public Port {
public:
    explicit SerialPort(TXComm& comm) : comm_(comm) {}
    void Configure(const PortSettings& s) override {
        comm_.setDeviceName(s.name);
        if (s.baud) comm_.setBaudRate(*s.baud);
        comm_.DataControl.setStopBits(sb1);
        comm_.DataControl.setParity(paNone);
        comm_.DataControl.setDataBits(db8);
    }
    void Open() override { comm_.OpenDevice(); }
    void Close() override { comm_.CloseDevice(); }
    bool IsOpen() const override { return comm_.IsOpen(); }
    uint32_t Write(const uint8_t* data, uint32_t n) override { return comm_.SendData(data, n); }
    uint32_t Read(uint8_t* buffer, uint32_t max, uint32_t timeoutMs, const Complete& complete) override {
        return complete ? comm_.ReadDataUntil(buffer, max, timeoutMs, complete) : comm_.ReadData(buffer, max, timeoutMs);
    }

private:
    TXComm& comm_;
};
