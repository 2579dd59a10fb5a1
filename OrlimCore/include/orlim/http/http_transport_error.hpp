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

    HttpTransportError(Kind kind, const std::string& message)
        : std::runtime_error(message), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

}  // namespace orlim
