// The content of an instance folder's encryption.json: the sealing scheme, its
// creation time and the folder's data key wrapped once per organisation key.
// A plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orlim/clock.hpp>

namespace velto {

struct EncryptionInfo {
    struct WrappedKey {
        // The ID under which the key provider listed the organisation key.
        std::string keyID;
        // A secret envelope for that key whose text is the 32-byte data key in
        // padded standard Base64 (44 characters).
        std::string wrapped;

        bool operator==(const WrappedKey&) const = default;
    };

    std::int64_t formatVersion = 1;
    std::string scheme;
    orlim::SysTime createdAt;
    // Written ascending by key ID; read in file order.
    std::vector<WrappedKey> keys;

    bool operator==(const EncryptionInfo&) const = default;

    // The document as the instance folder's JSON documents are written.
    std::string encode() const;
    // Nothing when the bytes are not JSON or a key is missing or of another
    // type; unknown keys are ignored, version and scheme are not checked.
    static std::optional<EncryptionInfo> decode(std::string_view bytes);
};

}  // namespace velto
