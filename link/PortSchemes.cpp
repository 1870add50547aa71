/*
 * Holds the table of addressed-port schemes, built once on first use, and finds the row whose
 * prefix starts a given name.
 */
#include "PortSchemes.h"

#include "TcpPort.h"

const std::vector<PortScheme>& PortSchemes() {
    static const std::vector<PortScheme> schemes = {
        {TcpPort::Scheme, "tcp://HOST:PORT", [] { return std::make_unique<TcpPort>(); }},
    };
    return schemes;
}

const PortScheme* SchemeOf(const std::string& name) {
    for (const PortScheme& s : PortSchemes())
        if (name.rfind(s.prefix, 0) == 0) return &s;
    return nullptr;
}
