// The HttpSession on libcurl: each transfer runs on a pooled set of libcurl
// handles that keeps its kept-alive connections; the TLS session cache is
// shared among all transfers of the session. A stop ends a transfer in flight
// at once. TLS peers are always verified, redirects are followed to http and
// https only. Safe to use from many threads at once; destroy it only after
// every transfer has returned.
#pragma once

#include <memory>
#include <string>

#include "orlim/http/http_session.hpp"

namespace orlim {

class CurlHttpSession final : public HttpSession {
public:
    struct Options {
        std::string userAgent = defaultUserAgent();
        long maxRedirects = 10;
    };

    CurlHttpSession();
    explicit CurlHttpSession(Options options);
    ~CurlHttpSession() override;
    CurlHttpSession(const CurlHttpSession&) = delete;
    CurlHttpSession& operator=(const CurlHttpSession&) = delete;

    bool stream(const HttpRequest& request, const HttpStreamHandler& handler,
                std::stop_token stop = {}) override;

    // "Velto/<version>".
    static std::string defaultUserAgent();

private:
    struct Shared;
    Options m_options;
    std::unique_ptr<Shared> m_shared;
};

}  // namespace orlim
