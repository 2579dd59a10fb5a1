// Organisation keys made with the openssl command the way an administrator
// makes them, and what that command derives from their certificates.
#pragma once

#include <filesystem>
#include <string>

#include <orlim/crypto/encoding.hpp>
#include <testsupport/openssl_tool.hpp>
#include <testsupport/temp_dir.hpp>

namespace velto::testing {

struct OpensslKey {
    std::filesystem::path keyFile;   // SEC1 "EC PRIVATE KEY"
    std::filesystem::path certFile;  // self-signed certificate of the key
};

inline OpensslKey makeOpensslKey(const TempDir& dir, const std::string& name) {
    OpensslKey key{dir / (name + ".key.pem"), dir / (name + ".cert.pem")};
    dir.write(key.keyFile.filename().string(), runOpenssl({"ecparam", "-name", "prime256v1", "-genkey"}));
    runOpenssl({"req", "-x509", "-new", "-key", key.keyFile.string(), "-subj", "/CN=" + name, "-days", "30", "-out",
                key.certFile.string()});
    return key;
}

// The certificate's 65-byte X9.63 point, cut by openssl from the DER public key.
inline std::string opensslPublicPoint(const TempDir& dir, const std::filesystem::path& certFile) {
    const auto pub = dir / "openssl-pub.pem";
    const auto der = dir / "openssl-pub.der";
    runOpenssl({"x509", "-in", certFile.string(), "-noout", "-pubkey", "-out", pub.string()});
    runOpenssl({"pkey", "-pubin", "-in", pub.string(), "-outform", "DER", "-out", der.string()});
    const std::string spki = TempDir::read(der);
    // A P-256 SubjectPublicKeyInfo is 26 bytes of header, then the point.
    if (spki.size() != 91) {
        throw std::runtime_error("not a P-256 public key");
    }
    return spki.substr(26);
}

// The key ID openssl derives: the first 8 bytes of the SHA-256 of the point.
inline std::string opensslKeyID(const TempDir& dir, const std::filesystem::path& certFile) {
    const auto point = dir / "openssl-point.bin";
    dir.write(point.filename().string(), opensslPublicPoint(dir, certFile));
    return runOpenssl({"dgst", "-sha256", "-r", point.string()}).substr(0, 16);
}

}  // namespace velto::testing
