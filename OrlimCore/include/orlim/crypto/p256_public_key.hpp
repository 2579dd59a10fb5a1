// A P-256 (prime256v1) public key held as its 65-byte X9.63 uncompressed point
// (0x04 || X || Y), checked to lie on the curve when made. An immutable value;
// safe to share between threads.
#pragma once

#include <array>
#include <cstdint>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

class P256PublicKey {
public:
    static constexpr std::size_t x963Size = 65;

    // Throws CryptoError unless `x963` is 65 bytes, starts with 0x04 and
    // names a point on the curve.
    static P256PublicKey fromX963(ByteView x963);

    Bytes x963() const { return Bytes(m_point.begin(), m_point.end()); }
    ByteView x963View() const { return ByteView(m_point); }

    friend bool operator==(const P256PublicKey&, const P256PublicKey&) = default;

private:
    explicit P256PublicKey(const std::array<std::uint8_t, x963Size>& point) : m_point(point) {}
    std::array<std::uint8_t, x963Size> m_point;
};

}  // namespace orlim
