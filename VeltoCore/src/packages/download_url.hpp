// Checks on addresses that come from the server before anything is sent to
// them. Pure functions; safe from any thread.
#pragma once

#include <string_view>

namespace velto::downloadurl {

// Whether `text` is an absolute http or https URL with a host, made of
// printable ASCII only, so it can be requested as it stands.
bool isHttpURL(std::string_view text);

// Whether a host text from a record can stand between "://" and the port:
// a name or IPv4 address, or a bracketed IPv6 address.
bool isHostText(std::string_view text);

// Whether a file name from the server names exactly one entry of a folder:
// no "/" or NUL, and neither "." nor "..".
bool isSafeFileName(std::string_view name);

}  // namespace velto::downloadurl
