// Organisation keys for the encryption tests, made by the openssl tool the way
// an administrator makes them, and the key IDs that tool derives.
#pragma once

#include <filesystem>
#include <string>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/p256_private_key.hpp>

#include "testsupport/openssl_tool.hpp"
#include "testsupport/temp_dir.hpp"

namespace velto::testing {

// The 26 bytes that open the DER SubjectPublicKeyInfo of every P-256 key.
inline const std::string kP256SpkiPrefixHex = "3059301306072a8648ce3d020106082a8648ce3d030107034200";

struct OrganisationKey {
    std::filesystem::path keyFile;   // "openssl ecparam -genkey" output
    std::filesystem::path certFile;  // self-signed certificate of that key
    std::string keyPem;
    std::string certPem;
    orlim::P256PrivateKey key;
    // keyPem followed by certPem: an identity file for the key folders.
    std::string identityPem() const { return keyPem + certPem; }
};

inline OrganisationKey makeOrganisationKey(const TempDir& dir, const std::string& name) {
    auto keyFile = dir / (name + ".key.pem");
    auto certFile = dir / (name + ".cert.pem");
    dir.write(keyFile.filename().string(), runOpenssl({"ecparam", "-name", "prime256v1", "-genkey"}));
    runOpenssl({"req", "-x509", "-new", "-key", keyFile.string(), "-subj", "/CN=" + name, "-days", "30", "-out",
                certFile.string()});
    std::string keyPem = TempDir::read(keyFile);
    return OrganisationKey{keyFile, certFile, keyPem, TempDir::read(certFile), orlim::P256PrivateKey::fromPem(keyPem)};
}

// The key ID as the openssl tool derives it from a certificate: the first 8
// bytes of the SHA-256 of the 65-byte point that ends the DER public key.
inline std::string opensslKeyID(const TempDir& dir, const std::filesystem::path& certFile) {
    auto pub = dir / "openssl-pub.pem";
    auto der = dir / "openssl-pub.der";
    auto point = dir / "openssl-point.bin";
    runOpenssl({"x509", "-in", certFile.string(), "-noout", "-pubkey", "-out", pub.string()});
    runOpenssl({"pkey", "-pubin", "-in", pub.string(), "-outform", "DER", "-out", der.string()});
    std::string spki = TempDir::read(der);
    if (spki.size() != 91 || orlim::toHex(std::string_view(spki).substr(0, 26)) != kP256SpkiPrefixHex) {
        throw std::runtime_error("not a P-256 public key");
    }
    dir.write(point.filename().string(), spki.substr(26));
    std::string digest = runOpenssl({"dgst", "-sha256", "-r", point.string()});
    return digest.substr(0, 16);
}

// Hex output of "openssl kdf" ("AB:CD:...") as lower-case hex without colons.
inline std::string plainHex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

}  // namespace velto::testing
