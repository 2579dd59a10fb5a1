// Why a paged Jamf Pro listing was given up: the server sent a page it had
// already sent (it ignores the page number), or kept sending pages past any
// sensible size. Either would otherwise read for ever and grow without bound.
// The section then fails with the message. Immutable; safe to share.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace velto {

class ListingError : public std::runtime_error {
public:
    enum class Kind { repeatedPage, tooManyPages };

    // "Jamf Pro sent page <page> of <path> with the same objects as the page
    // before; the listing was stopped."
    static ListingError repeatedPage(const std::string& path, std::int64_t page);
    // "Jamf Pro sent more than <limit> pages of <path>; the listing was stopped."
    static ListingError tooManyPages(const std::string& path, std::int64_t limit);

    Kind kind() const { return m_kind; }
    const std::string& path() const { return m_path; }

private:
    ListingError(Kind kind, std::string path, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_path(std::move(path)) {}

    Kind m_kind;
    std::string m_path;
};

}  // namespace velto
