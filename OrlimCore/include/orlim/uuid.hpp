// A 128-bit UUID (RFC 4122) written as 36-character hyphenated upper-case
// text, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F". A value type; thread-safe.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orlim {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID, all zero.
    Uuid() = default;
    explicit Uuid(const Bytes& bytes) : m_bytes(bytes) {}

    // A random version-4 UUID from the system's random source (getrandom).
    // Throws std::system_error when the source fails.
    static Uuid random();

    // `bytes` with the version in the high nibble of byte 6 and the RFC 4122
    // variant (binary 10) in the top bits of byte 8; the other bits unchanged.
    static Uuid stamped(Bytes bytes, int version);

    // Reads the 8-4-4-4-12 hyphenated form, hex digits in either case; nothing
    // for any other text (no braces, no "urn:uuid:", no missing hyphens).
    static std::optional<Uuid> parse(std::string_view text);

    // The hyphenated upper-case text.
    std::string string() const;
    const Bytes& bytes() const { return m_bytes; }
    int version() const { return m_bytes[6] >> 4; }

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes m_bytes{};
};

}  // namespace orlim

template <>
struct std::hash<orlim::Uuid> {
    std::size_t operator()(const orlim::Uuid& uuid) const noexcept;
};
