/*
 * Writes encryption metadata (format version, scheme, creation date, and a list of key ID and
 * wrapped key pairs) through BackupFormat's encoding, and reads it back. decode returns nullopt
 * for any JsonError raised while decoding or reading fields; other exceptions pass through to the
 * caller.
 */
#include "veltocore/archive/encryption_info.hpp"

#include <orlim/json.hpp>

#include "veltocore/archive/backup_format.hpp"

namespace velto {

std::string EncryptionInfo::encode() const {
    orlim::Json wrappedKeys = orlim::Json::array();
    for (const auto& key : keys) {
        wrappedKeys.push_back({{"keyID", key.keyID}, {"wrapped", key.wrapped}});
    }
    orlim::Json document = {
        {"createdAt", BackupFormat::encodeDate(createdAt)},
        {"formatVersion", formatVersion},
        {"keys", std::move(wrappedKeys)},
        {"scheme", scheme},
    };
    return BackupFormat::encode(document);
}

std::optional<EncryptionInfo> EncryptionInfo::decode(std::string_view bytes) {
    try {
        orlim::Json document = BackupFormat::decode(bytes);
        orlim::JsonReader reader(document);
        EncryptionInfo info;
        info.formatVersion = reader.int64("formatVersion");
        info.scheme = reader.string("scheme");
        info.createdAt = BackupFormat::decodeDate(reader.at("createdAt"));
        // Keys are read back in their stored order.
        for (const auto& entry : reader.at("keys").elements()) {
            info.keys.push_back(WrappedKey{entry.string("keyID"), entry.string("wrapped")});
        }
        return info;
    } catch (const orlim::JsonError&) {
        return std::nullopt;
    }
}

}  // namespace velto
