// The program entry, usage text and the four key commands, run as the built
// binary with keys made by the openssl command.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <orlim/crypto/encoding.hpp>
#include <testsupport/openssl_tool.hpp>
#include <testsupport/temp_dir.hpp>

#include "openssl_keys.hpp"
#include "veltoctl_runner.hpp"

namespace velto::testing {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte with standard output or standard error, so any change to the usage text
// in the program must be made here as well.
const std::string kUsage = R"(usage: veltoctl <command> [options]

  encrypt --cert <org.cert.pem> [secret]    Encrypt a client secret for a managed policy
                                            (VELTO-ENC:v1). Reads the secret from stdin
                                            when omitted (keeps it out of shell history).
  key-info --cert <org.cert.pem>            Key ID and public key (for Tools/encrypt.html)
  keys                                      Key IDs of the organisation identities this user can use
  decrypt --key <org.key.pem> [value]       Decrypt a value offline to test an org key
  list <instance folder>                    Backups of one instance
  verify <instance folder> [backup ID]      Check that every object and file of a backup exists
                                            and is intact (default: the newest backup)
  gc <instance folder>                      Delete store content no backup references
  pack <instance folder>                    Move single object files into one pack file
                                            (far fewer files in OneDrive/SharePoint folders)
  report <instance folder> [backup ID] [--out <dir>]
                                            Create the backup and security PDF reports
                                            (default: into the backup's folder; sealed
                                            there when the backup is encrypted)

Encrypted backups are opened with the organisation key file (.pem) in /etc/velto/keys/
or in keys/ of your Velto data folder (~/.local/share/Velto/keys/), or with
  --key <org.key.pem>                       on list, verify, gc, pack and report.)";

// Every failure has the same shape: status 1, nothing on standard output, and exactly one
// "veltoctl: "-prefixed message plus a newline on standard error; the message may itself span
// lines, as the unknown-command text does.
void expectFailure(const orlim::ProcessOutput& run, const std::string& message) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, "veltoctl: " + message + "\n");
}

// Members initialise in declaration order: `key` needs `dir`, and `cert` and `keyFile` need `key`,
// so reordering them would read uninitialised members. Each test gets a fresh folder and a new key
// pair.
class KeyCommandsTest : public ::testing::Test {
protected:
    TempDir dir;
    OpensslKey key = makeOpensslKey(dir, "org");
    std::string cert = key.certFile.string();
    std::string keyFile = key.keyFile.string();
};

TEST(VeltoctlUsageTest, TheFourHelpFormsPrintTheUsageText) {
    // Fails whenever kUsage changes length, so an edit to the text must update this count too.
    ASSERT_EQ(kUsage.size(), 1653u);
    // The last form shows that extra arguments after a help form are ignored, even a trailing
    // "--key" with no value.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"help"}, {"-h"}, {"--help"}, {"--help", "extra", "--key"}}) {
        const auto run = veltoctl(arguments);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.standardOutput, kUsage + "\n") << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.standardError, "");
    }
}

TEST(VeltoctlUsageTest, AnUnknownCommandFailsWithTheUsageTextOnStandardError) {
    // Commands match exactly; an option before the command becomes the command.
    for (const std::string command : {"Help", "HELP", "--cert", "-x", "lists"}) {
        // For "lists" the expected standard error is "veltoctl: unknown command lists\n", then the
        // usage text, then "\n"; "c.pem" and "encrypt" after it are never read as a command.
        expectFailure(veltoctl({command, "c.pem", "encrypt"}), "unknown command " + command + "\n" + kUsage);
    }
}

TEST(VeltoctlUsageTest, ABackupCommandWithoutAFolderSaysSo) {
    for (const std::string command : {"list", "verify", "gc", "pack", "report"}) {
        // "--key" takes the next argument as its value, so nothing is left.
        expectFailure(veltoctl({command, "--key", "folder"}), "instance folder required");
    }
}

// "$0" is the binary, "$1" the certificate and "$2" the key; encrypt gets no operand so it reads
// the piped line, and its output becomes decrypt's standard input.
TEST_F(KeyCommandsTest, ASecretPipedThroughEncryptAndDecryptComesBack) {
    const auto run = veltoctlPipeline(R"(printf 's3cret\n' | "$0" encrypt --cert "$1" | "$0" decrypt --key "$2")",
                                      {cert, keyFile});
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.standardOutput, "s3cret\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(KeyCommandsTest, APipedSecretIsOneLineWithoutItsLineBreak) {
    struct Case {
        std::string input;
        std::string secret;
    };
    // Only the first line is the secret; a trailing "\n" or "\r\n" is dropped, while inner spaces,
    // tabs and a lone "\r" stay, so "a\rb\r\n" comes back as "a\rb".
    for (const Case& c : std::vector<Case>{{"s3cret\n", "s3cret"},
                                           {"s3cret\r\n", "s3cret"},
                                           {"s3cret", "s3cret"},
                                           {"first\nsecond\n", "first"},
                                           {" spaced \t\n", " spaced \t"},
                                           {"a\rb\r\n", "a\rb"}}) {
        const auto sealed = veltoctl({"encrypt", "--cert", cert}, c.input);
        ASSERT_EQ(sealed.status, 0) << sealed.standardError;
        ASSERT_TRUE(sealed.standardOutput.starts_with("VELTO-ENC:v1:")) << sealed.standardOutput;
        // The whole encrypt output, line break included, is piped to decrypt, which strips the
        // break just as it does for a typed secret.
        const auto opened = veltoctl({"decrypt", "--key", keyFile}, sealed.standardOutput);
        EXPECT_EQ(opened.standardOutput, c.secret + "\n") << ::testing::PrintToString(c.input);
        EXPECT_EQ(opened.status, 0);
    }
}

TEST_F(KeyCommandsTest, AnEmptyLineOrEndOfInputIsAnEmptySecret) {
    // After its line break is stripped, "\r\n" is as empty as "\n", and both commands reject it
    // with the same message.
    for (const std::string input : {"\n", "\r\n", ""}) {
        expectFailure(veltoctl({"encrypt", "--cert", cert}, input), "empty secret");
        expectFailure(veltoctl({"decrypt", "--key", keyFile}, input), "empty secret");
    }
    // An empty operand reads standard input too.
    expectFailure(veltoctl({"encrypt", "", "--cert", cert}, ""), "empty secret");
}

TEST_F(KeyCommandsTest, ASecretOperandIsUsedAsGivenWhereverTheOptionsStand) {
    // The first operand is the secret even when it comes before "--cert"; its surrounding spaces
    // are kept, and the second operand, "ignored", has no effect.
    const auto sealed = veltoctl({"encrypt", "  two words ", "--cert", cert, "ignored"});
    ASSERT_EQ(sealed.status, 0) << sealed.standardError;
    const auto opened = veltoctl({"decrypt", "--key", keyFile, sealed.standardOutput});
    EXPECT_EQ(opened.standardOutput, "  two words \n");
}

TEST_F(KeyCommandsTest, APkcs8KeyOpensWhatItsCertificateSealed) {
    const auto pkcs8 = dir / "org.pkcs8.pem";
    // makeOpensslKey writes a SEC1 key; this converts it to unencrypted PKCS#8, so decrypt must
    // accept both encodings of the same key.
    runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-in", keyFile, "-out", pkcs8.string()});
    const auto sealed = veltoctl({"encrypt", "--cert", cert, "value"});
    const auto opened = veltoctl({"decrypt", "--key", pkcs8.string(), sealed.standardOutput});
    EXPECT_EQ(opened.standardOutput, "value\n");
    EXPECT_EQ(opened.status, 0);
}

TEST_F(KeyCommandsTest, AnotherKeyCannotOpenTheValue) {
    const OpensslKey other = makeOpensslKey(dir, "other");
    const auto sealed = veltoctl({"encrypt", "--cert", cert, "s3cret"});
    // The expected ID is that of the org certificate, not of the key that was given, so the ID in
    // the message must come from the sealed value itself.
    expectFailure(veltoctl({"decrypt", "--key", other.keyFile.string(), sealed.standardOutput}),
                  "Encrypted secret: no private key for key id " + opensslKeyID(dir, key.certFile));
}

TEST_F(KeyCommandsTest, AnEncryptedKeyFileFailsWithoutAskingForAPassphrase) {
    const auto legacy = dir / "legacy.pem";
    const auto pkcs8 = dir / "pkcs8.pem";
    // Two encrypted encodings of the same key: a legacy AES-256 encrypted EC key and encrypted
    // PKCS#8. Standard input is at end of input at once, so the run cannot hang on a prompt.
    runOpenssl({"ec", "-in", keyFile, "-aes256", "-passout", "pass:secret", "-out", legacy.string()});
    runOpenssl({"pkcs8", "-topk8", "-in", keyFile, "-passout", "pass:secret", "-out", pkcs8.string()});
    for (const fs::path& file : {legacy, pkcs8}) {
        // The value "VELTO-ENC:v1:x:y" is never parsed, because loading the key fails first.
        expectFailure(veltoctl({"decrypt", "--key", file.string(), "VELTO-ENC:v1:x:y"}),
                      file.string() + ": the private key is encrypted; give an unencrypted key");
    }
}

TEST_F(KeyCommandsTest, MissingOptionsAndFilesAreNamed) {
    expectFailure(veltoctl({"encrypt", "s3cret"}), "--cert <certificate.pem> is required");
    // "--cert" with no value after it counts as missing, not as an empty path.
    expectFailure(veltoctl({"encrypt", "s3cret", "--cert"}), "--cert <certificate.pem> is required");
    expectFailure(veltoctl({"key-info"}), "--cert <certificate.pem> is required");
    expectFailure(veltoctl({"decrypt", "value"}), "--key <org.key.pem> is required");
    const std::string missing = (dir / "missing.pem").string();
    // A missing file is reported as its path followed by the system's error text.
    expectFailure(veltoctl({"key-info", "--cert", missing}), missing + ": No such file or directory");
    expectFailure(veltoctl({"decrypt", "--key", missing, "v"}), missing + ": No such file or directory");
    // The key file is no certificate: refused before any secret is read.
    expectFailure(veltoctl({"encrypt", "--cert", keyFile}, "s3cret\n"), "Encrypted secret: invalid certificate");
}

TEST_F(KeyCommandsTest, KeyInfoShowsWhatOpensslDerives) {
    const auto der = dir / "org.cert.der";
    runOpenssl({"x509", "-in", cert, "-outform", "DER", "-out", der.string()});
    // Both expected values are computed by openssl from the certificate, so the tool's own
    // derivation of the key ID and the public point is checked against an independent source.
    const std::string expected = "key id:     " + opensslKeyID(dir, key.certFile) + "\npublic key: " +
                                 orlim::toBase64(opensslPublicPoint(dir, key.certFile)) + "\n";
    // The same output is expected for the PEM certificate and its DER conversion.
    for (const fs::path& file : {key.certFile, der}) {
        const auto run = veltoctl({"key-info", "--cert", file.string()});
        EXPECT_EQ(run.standardOutput, expected);
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(KeyCommandsTest, KeysListsTheUsersOrganisationIdentities) {
    // The environment is replaced entirely, so the user's key folder becomes dir/data/Velto/keys,
    // taken from XDG_DATA_HOME, and nothing from the real home folder is read.
    std::map<std::string, std::string> environment{{"HOME", dir.path().string()},
                                                   {"XDG_DATA_HOME", (dir / "data").string()},
                                                   {"PATH", "/usr/bin:/bin"}};
    // The same run is repeated three times; only the key file and its permissions change between
    // the runs.
    VeltoctlRun run{{"keys"}, std::nullopt, environment};
    const auto none = veltoctl(run);
    EXPECT_EQ(none.standardOutput, "");
    // Both places a key file may be: the administrator's and the user's own.
    const std::string hint = "Install the Velto organisation key file (certificate and key in one .pem) in "
                             "/etc/velto/keys/ or " + (dir / "data" / "Velto" / "keys").string() + "/.";
    EXPECT_EQ(none.standardError, "veltoctl: No P-256 identity found. " + hint + "\n");
    EXPECT_EQ(none.status, 1);

    // One .pem holding the private key followed by its certificate, made owner-only so the loader
    // accepts it.
    const auto identity = dir.write("data/Velto/keys/org.pem", TempDir::read(key.keyFile) + TempDir::read(key.certFile));
    fs::permissions(identity, fs::perms::owner_read | fs::perms::owner_write);
    const auto found = veltoctl(run);
    EXPECT_EQ(found.standardOutput, opensslKeyID(dir, key.certFile) + "\n");
    EXPECT_EQ(found.status, 0);

    // A file the loader refuses is not listed as a key; the tool says why and how to fix it.
    fs::permissions(identity, fs::perms(0644));
    const auto refused = veltoctl(run);
    // The refusal is printed on standard output, while the command still fails with the usual
    // message on standard error and status 1.
    EXPECT_EQ(refused.standardOutput, "not used: " + identity.string() +
                                          " can be read or changed by group or others; run chmod 600 " +
                                          identity.string() + "\n");
    EXPECT_EQ(refused.standardError, "veltoctl: No P-256 identity found. " + hint + "\n");
    EXPECT_EQ(refused.status, 1);
}

}  // namespace
}  // namespace velto::testing
