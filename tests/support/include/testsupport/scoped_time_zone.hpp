// Sets the process time zone for a test's lifetime and restores the previous
// one: TZ for the C library, and ICU's default zone, which ICU otherwise reads
// only once per process. Not thread-safe: the time zone is process-wide.
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <unicode/timezone.h>

namespace velto::testing {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) : m_oldIcuZone(icu::TimeZone::createDefault()) {
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    }
    ~ScopedTimeZone() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
        icu::TimeZone::adoptDefault(m_oldIcuZone.release());
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
    std::unique_ptr<icu::TimeZone> m_oldIcuZone;
};

}  // namespace velto::testing
