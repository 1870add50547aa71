// A register, or the serial device server it hangs on, reached over the network: raw TCP to
// "tcp://HOST:PORT". The bytes are the line's bytes; each exchange connects, and the port's
// close ends the connection, as it frees a serial line.
#pragma once

#include "Port.h"

class TcpPort : public Port {
public:
    static constexpr const char* Scheme = "tcp://";

    TcpPort() = default;
    ~TcpPort() override { Close(); }
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    // How long a connection may take to be made, in milliseconds.
    static constexpr int ConnectTimeoutMs = 3000;
    // How long a write may wait for the network to take the bytes.
    static constexpr int WriteTimeoutMs = 500;

    void Configure(const PortSettings& s) override { name_ = s.name; }
    void Open() override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    uint32_t Write(const uint8_t* data, uint32_t n) override;
    uint32_t Read(uint8_t* buffer, uint32_t max, uint32_t timeoutMs, const Complete& complete) override;

private:
    std::string name_;
    int fd_ = -1;
};
