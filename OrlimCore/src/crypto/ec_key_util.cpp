/*
 * Converts between P-256 public points in X9.63 uncompressed form (0x04, X, Y) and OpenSSL key
 * objects. p256PublicPkey builds and fully validates a key, throwing CryptoError on bad input.
 * ecGroupName and ecUncompressedPoint read an existing key and return nothing when they fail.
 * Failure paths that throw CryptoError directly, or return nothing, first drain the OpenSSL error
 * queue so stale errors do not show up in a later throwOpenSsl message.
 */
#include "ec_key_util.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

namespace orlim::detail {

namespace {

using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, OsslDeleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, OsslDeleter<OSSL_PARAM, OSSL_PARAM_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OsslDeleter<BIGNUM, BN_free>>;

}  // namespace

PkeyPtr p256PublicPkey(ByteView x963) {
    // 65 bytes is the 0x04 prefix plus two 32-byte coordinates, so compressed 33-byte points are
    // refused here.
    if (x963.size() != 65 || x963[0] != 0x04) {
        throw CryptoError("invalid P-256 public key: expected a 65-byte uncompressed point, got " +
                          std::to_string(x963.size()) + " bytes");
    }
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld ||
        OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kP256GroupName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, x963.data(), x963.size()) != 1) {
        throwOpenSsl("cannot build P-256 key parameters");
    }
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params) {
        throwOpenSsl("cannot build P-256 key parameters");
    }
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) {
        throwOpenSsl("cannot create an EC key context");
    }
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        takeOpenSslErrors();
        throw CryptoError("invalid P-256 public key: the point is not on the curve");
    }
    PkeyPtr pkey(raw);
    PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    // A second, full public-key check runs after import; either failure is reported as an
    // off-curve point.
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        takeOpenSslErrors();
        throw CryptoError("invalid P-256 public key: the point is not on the curve");
    }
    return pkey;
}

std::optional<std::string> ecGroupName(EVP_PKEY* pkey) {
    if (EVP_PKEY_is_a(pkey, "EC") != 1) {
        return std::nullopt;
    }
    char name[80];
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(pkey, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) != 1) {
        takeOpenSslErrors();
        return std::nullopt;
    }
    return std::string(name, length);
}

std::optional<Bytes> ecUncompressedPoint(EVP_PKEY* pkey) {
    if (EVP_PKEY_is_a(pkey, "EC") != 1) {
        return std::nullopt;
    }
    BIGNUM* xRaw = nullptr;
    BIGNUM* yRaw = nullptr;
    int okX = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_X, &xRaw);
    // Each bignum is owned right after its fetch, so both are freed on every return path, even
    // when only one fetch succeeded.
    BignumPtr x(xRaw);
    int okY = EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_EC_PUB_Y, &yRaw);
    BignumPtr y(yRaw);
    int bits = EVP_PKEY_get_bits(pkey);
    if (okX != 1 || okY != 1 || bits <= 0) {
        takeOpenSslErrors();
        return std::nullopt;
    }
    // Rounds bits up to whole bytes: 256 bits gives 32, so the output is 1 + 2 * 32 = 65 bytes.
    int size = (bits + 7) / 8;
    Bytes out(1 + 2 * static_cast<std::size_t>(size));
    out[0] = 0x04;
    // BN_bn2binpad left-pads with zeros, so a coordinate with leading zero bytes still fills its
    // slot; it fails when the number does not fit.
    if (BN_bn2binpad(x.get(), out.data() + 1, size) != size ||
        BN_bn2binpad(y.get(), out.data() + 1 + size, size) != size) {
        takeOpenSslErrors();
        return std::nullopt;
    }
    return out;
}

}  // namespace orlim::detail
