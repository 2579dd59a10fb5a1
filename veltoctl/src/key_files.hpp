// The key material commands take from files: the organisation certificate,
// the organisation private key (SEC1 or PKCS#8 PEM; never a passphrase
// prompt), and the unlocking of an encrypted instance folder before a backup
// command. Failures throw CommandFailure with the user's message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <orlim/crypto/byte_view.hpp>
#include <orlim/crypto/p256_private_key.hpp>

namespace velto::cli {

// The file's bytes; fails with "<path>: <reason>".
std::string readFileOrFail(const std::filesystem::path& file);
// The X9.63 public key of a PEM or DER certificate file.
orlim::Bytes certificatePublicKey(const std::filesystem::path& certificateFile);
// A P-256 private key from a PEM file. An encrypted key fails: the tool never
// asks for a passphrase.
orlim::P256PrivateKey privateKeyFromFile(const std::filesystem::path& keyFile);

// Makes an encrypted folder readable for the rest of the run, with the key
// file when given, else with the installed organisation keys. A plain folder
// is left alone and the key file is not read. Fails with the error and the
// "--key" hint on the next line.
void unlockIfRequested(const std::filesystem::path& instanceFolder, const std::optional<std::string>& keyPath);
// The same without failing: the message unlockIfRequested would fail with,
// or nothing when the folder is readable now.
std::optional<std::string> unlockFailure(const std::filesystem::path& instanceFolder,
                                         const std::optional<std::string>& keyPath);

}  // namespace velto::cli
