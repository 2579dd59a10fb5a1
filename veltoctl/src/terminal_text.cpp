#include "terminal_text.hpp"

#include <cstdint>
#include <cstdio>

namespace velto::cli {

namespace {

std::string escaped(const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Length of the well-formed UTF-8 sequence at the start of `text`, 0 when
// it is not one; `scalar` receives its value.
std::size_t utf8Sequence(std::string_view text, char32_t& scalar) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    char32_t min = 0;
    // Trace for E2 80 AE: lead 0xE2 gives length 3 and scalar 0x02. After (0x02<<6)|0x00 = 0x80,
    // then (0x80<<6)|0x2E = 0x202E, which is not below 0x800, so the length is 3. Leads C0 and C1
    // are left out because they could only encode overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, scalar = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, scalar = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, scalar = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected rather than read past the end.
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        scalar = (scalar << 6) | (byte(i) & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 gives 0, below 0x800), values past 0x10FFFF (possible after
    // lead F4) and UTF-16 surrogates.
    if (scalar < min || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool isHiddenFormatting(char32_t scalar) {
    return (scalar >= 0x80 && scalar <= 0x9F) || (scalar >= 0x202A && scalar <= 0x202E) ||
           (scalar >= 0x2066 && scalar <= 0x2069);
}

}  // namespace

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += escaped("\\x%02x", byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += text[i++];
            continue;
        }
        char32_t scalar = 0;
        const std::size_t length = utf8Sequence(text.substr(i), scalar);
        if (length == 0) {
            out += escaped("\\x%02x", byte);
            ++i;
        } else if (isHiddenFormatting(scalar)) {
            out += escaped("\\u%04x", static_cast<unsigned>(scalar));
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace velto::cli
