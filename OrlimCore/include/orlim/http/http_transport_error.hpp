// A request that got no complete HTTP response: the host could not be
// reached, TLS failed, the connection dropped or went silent, or the server's
// reply was not HTTP. Carries a kind for callers that classify and the
// library's own description as its message.
#pragma once

#include <stdexcept>
#include <string>

namespace orlim {

class HttpTransportError : public std::runtime_error {
public:
    enum class Kind {
        timedOut,
        cannotResolveHost,
        cannotConnect,
        tlsFailure,
        connectionLost,
        badServerResponse,
        tooManyRedirects,
        badURL,
        bodySource,  // the request body could not be read
        other,
    };

    HttpTransportError(Kind kind, const std::string& message, bool requestSent = false)
        : std::runtime_error(message), m_kind(kind), m_requestSent(requestSent) {}

    Kind kind() const { return m_kind; }
    // True when the request had gone out, whole or in part, before the
    // failure: the server may have received it and acted on it.
    bool requestSent() const { return m_requestSent; }

private:
    Kind m_kind;
    bool m_requestSent;
};

}  // namespace orlim
