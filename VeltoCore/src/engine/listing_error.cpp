/*
 * Builds the two ListingError messages from the path and a decimal page number or page limit.
 */
#include "engine/listing_error.hpp"

namespace velto {

ListingError ListingError::repeatedPage(const std::string& path, std::int64_t page) {
    return ListingError(Kind::repeatedPage, path,
                        "Jamf Pro sent page " + std::to_string(page) + " of " + path +
                            " with the same objects as the page before; the listing was stopped.");
}

// The limit is the count exceeded: a limit of 500 reads "more than 500 pages".
ListingError ListingError::tooManyPages(const std::string& path, std::int64_t limit) {
    return ListingError(Kind::tooManyPages, path,
                        "Jamf Pro sent more than " + std::to_string(limit) + " pages of " + path +
                            "; the listing was stopped.");
}

}  // namespace velto
