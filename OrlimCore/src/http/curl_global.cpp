/*
 * Runs libcurl's global initialisation once per process, whichever thread arrives first. Every
 * call, including later ones, throws if that single attempt failed.
 */
#include "http/curl_global.hpp"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

namespace orlim::detail {

void ensureCurlGlobalInit() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    // The lambda never throws, so call_once counts it as done and never retries. The stored result
    // makes each later caller see the same failure.
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK) {
        throw std::runtime_error(std::string("libcurl could not be initialised: ") + curl_easy_strerror(result));
    }
}

}  // namespace orlim::detail
