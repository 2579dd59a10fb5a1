/*
 * Hashes data with SHA-256, SHA-512 or MD5 through an OpenSSL digest context held behind a private
 * Context. The constructor initialises the context and update feeds it. finish returns the digest
 * and reinitialises the context, so one Hasher can hash several messages in turn. A moved-from
 * Hasher has no context and throws on use; digest is a one-shot path that needs no object.
 */
#include "orlim/crypto/hasher.hpp"

#include "openssl_util.hpp"

namespace orlim {

namespace {

const EVP_MD* mdFor(HashAlgorithm algorithm) {
    switch (algorithm) {
    case HashAlgorithm::sha256:
        return EVP_sha256();
    case HashAlgorithm::sha512:
        return EVP_sha512();
    case HashAlgorithm::md5:
        return EVP_md5();
    }
    // Reached only for values outside the enum.
    throw CryptoError("unknown hash algorithm");
}

}  // namespace

struct Hasher::Context {
    detail::MdCtxPtr ctx;
};

Hasher::Hasher(HashAlgorithm algorithm) : m_algorithm(algorithm), m_context(std::make_unique<Context>()) {
    m_context->ctx.reset(EVP_MD_CTX_new());
    if (!m_context->ctx) {
        detail::throwOpenSsl("cannot create a digest context");
    }
    detail::check(EVP_DigestInit_ex(m_context->ctx.get(), mdFor(algorithm), nullptr), "digest init failed");
}

Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

std::size_t Hasher::digestSize(HashAlgorithm algorithm) {
    // Sizes come from OpenSSL: 32 for SHA-256, 64 for SHA-512, 16 for MD5.
    return static_cast<std::size_t>(EVP_MD_get_size(mdFor(algorithm)));
}

void Hasher::update(ByteView data) {
    if (!m_context) {
        throw CryptoError("hasher used after it was moved from");
    }
    detail::check(EVP_DigestUpdate(m_context->ctx.get(), data.data(), data.size()), "digest update failed");
}

Bytes Hasher::finish() {
    if (!m_context) {
        throw CryptoError("hasher used after it was moved from");
    }
    // The buffer is sized for the largest digest, then trimmed to what OpenSSL wrote.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    detail::check(EVP_DigestFinal_ex(m_context->ctx.get(), out.data(), &size), "digest final failed");
    out.resize(size);
    // Reinitialising resets the context so the next update starts a new message.
    detail::check(EVP_DigestInit_ex(m_context->ctx.get(), mdFor(m_algorithm), nullptr), "digest init failed");
    return out;
}

Bytes Hasher::digest(HashAlgorithm algorithm, ByteView data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    detail::check(EVP_Digest(data.data(), data.size(), out.data(), &size, mdFor(algorithm), nullptr),
                  "digest failed");
    out.resize(size);
    return out;
}

Bytes sha256(ByteView data) { return Hasher::digest(HashAlgorithm::sha256, data); }
Bytes sha512(ByteView data) { return Hasher::digest(HashAlgorithm::sha512, data); }
Bytes md5(ByteView data) { return Hasher::digest(HashAlgorithm::md5, data); }

}  // namespace orlim
