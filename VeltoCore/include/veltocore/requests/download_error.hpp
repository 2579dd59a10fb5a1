// Why a package file download failed: an HTTP status, a body that ended early
// or ran long, no usable source, or no file at the address. Carries its case
// and the fixed message the user sees. Immutable; safe to share between
// threads.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velto {

class DownloadError : public std::runtime_error {
public:
    enum class Kind { http, incomplete, noSource, notFound };

    // "Download failed with HTTP <status>".
    static DownloadError http(int status);
    // "Download incomplete: <got> of <expected> bytes".
    static DownloadError incomplete(std::int64_t expected, std::int64_t got);
    // The text itself.
    static DownloadError noSource(std::string text);
    // "File not found on the distribution point (HTTP 404)".
    static DownloadError notFound();

    Kind kind() const { return m_kind; }
    // http only; 0 otherwise.
    int status() const { return m_status; }
    // incomplete only; 0 otherwise.
    std::int64_t expected() const { return m_expected; }
    std::int64_t got() const { return m_got; }
    // noSource only; empty otherwise.
    const std::string& text() const { return m_text; }

    // Same case with equal payloads.
    friend bool operator==(const DownloadError& a, const DownloadError& b) {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_expected == b.m_expected &&
               a.m_got == b.m_got && a.m_text == b.m_text;
    }

private:
    DownloadError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) {}

    Kind m_kind;
    int m_status = 0;
    std::int64_t m_expected = 0;
    std::int64_t m_got = 0;
    std::string m_text;
};

}  // namespace velto
