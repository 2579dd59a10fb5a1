// libcurl's process-wide set-up, done once, from whichever thread needs it
// first, and what owns a libcurl URL handle.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace orlim::detail {

void ensureCurlGlobalInit();

struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

}  // namespace orlim::detail
