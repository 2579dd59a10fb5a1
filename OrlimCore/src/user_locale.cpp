/*
 * Reports the default ICU locale and time zone by name.
 */
#include "orlim/user_locale.hpp"

#include <memory>

#include "icu_support.hpp"

namespace orlim {

std::string userLocale() {
    const icu::Locale& current = icu::Locale::getDefault();
    const std::string name = current.getName();
    // An empty, C, root or en_US_POSIX name falls back to en_US, so callers always get a concrete
    // locale.
    if (name.empty() || name == "en_US_POSIX" || name == "c" || name == "C" || name == "root") {
        return "en_US";
    }
    return name;
}

std::string userTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return icu_support::toUtf8(id);
}

}  // namespace orlim
