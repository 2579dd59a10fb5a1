// Message digests (SHA-256, SHA-512, MD5) in one shot or fed piece by piece.
// A Hasher is used by one thread at a time; the one-shot functions are
// thread-safe.
#pragma once

#include <cstddef>
#include <memory>

#include "orlim/crypto/byte_view.hpp"
#include "orlim/crypto/crypto_error.hpp"

namespace orlim {

enum class HashAlgorithm { sha256, sha512, md5 };

class Hasher {
public:
    explicit Hasher(HashAlgorithm algorithm);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    HashAlgorithm algorithm() const { return m_algorithm; }
    // 32, 64 or 16 bytes.
    static std::size_t digestSize(HashAlgorithm algorithm);

    void update(ByteView data);
    // Returns the digest and starts the hasher afresh, so it can be reused.
    Bytes finish();

    static Bytes digest(HashAlgorithm algorithm, ByteView data);

private:
    struct Context;
    HashAlgorithm m_algorithm;
    std::unique_ptr<Context> m_context;
};

Bytes sha256(ByteView data);
Bytes sha512(ByteView data);
Bytes md5(ByteView data);

}  // namespace orlim
