#include "orlim/crypto/p256_public_key.hpp"

#include <algorithm>

#include "ec_key_util.hpp"

namespace orlim {

P256PublicKey P256PublicKey::fromX963(ByteView x963) {
    detail::p256PublicPkey(x963);  // throws unless on the curve
    std::array<std::uint8_t, x963Size> point{};
    std::copy(x963.begin(), x963.end(), point.begin());
    return P256PublicKey(point);
}

}  // namespace orlim
