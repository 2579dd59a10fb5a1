// Sets ICU's default locale, which display texts follow, for a test's
// lifetime and restores the previous one. Not thread-safe: the locale is
// process-wide.
#pragma once

#include <stdexcept>

#include <unicode/locid.h>

namespace velto::testing {

class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale) : m_old(icu::Locale::getDefault()) { set(icu::Locale(locale)); }
    ~ScopedLocale() {
        try {
            set(m_old);
        } catch (const std::exception&) {
        }
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        if (U_FAILURE(status)) throw std::runtime_error("cannot set the default locale");
    }

    icu::Locale m_old;
};

}  // namespace velto::testing
