// The user's locale and time zone, as every display text and local calendar
// of the programs defaults to them. Thread-safe.
#pragma once

#include <string>

namespace orlim {

// The process's locale identifier ("en_US", "de_DE"), taken from LC_ALL,
// LC_MESSAGES or LANG. A process without one (the C/POSIX locale) gets "en_US":
// its texts are English, and en_US_POSIX is meant for machine-readable forms.
std::string userLocale();

// The process's IANA time-zone identifier ("Europe/Berlin"), from TZ or
// /etc/localtime, as detected when dates were first formatted in this process.
std::string userTimeZone();

}  // namespace orlim
