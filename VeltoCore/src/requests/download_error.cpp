/*
 * Named constructors for download errors: each sets the kind and its message and keeps the values
 * it was built from (HTTP status, byte counts or source text) for callers to read.
 */
#include "veltocore/requests/download_error.hpp"

namespace velto {

DownloadError DownloadError::http(int status) {
    DownloadError error(Kind::http, "Download failed with HTTP " + std::to_string(status));
    error.m_status = status;
    return error;
}

DownloadError DownloadError::incomplete(std::int64_t expected, std::int64_t got) {
    DownloadError error(Kind::incomplete, "Download incomplete: " + std::to_string(got) + " of " +
                                              std::to_string(expected) + " bytes");
    error.m_expected = expected;
    error.m_got = got;
    return error;
}

// text is handed to the constructor for the message before it is moved into m_text.
DownloadError DownloadError::noSource(std::string text) {
    DownloadError error(Kind::noSource, text);
    error.m_text = std::move(text);
    return error;
}

DownloadError DownloadError::notFound() {
    return DownloadError(Kind::notFound, "File not found on the distribution point (HTTP 404)");
}

}  // namespace velto
