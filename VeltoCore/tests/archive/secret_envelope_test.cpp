/*
 * Tests SecretEnvelope, which seals a UTF-8 secret for a P-256 recipient as one line
 * "VELTO-ENC:v1:<key id>:<payload>" and opens it through a DecryptionKeyProvider. The helpers take
 * lines apart (split, decodeUrlSafe) and build them by hand (envelopeOf, urlSafeUnpadded,
 * sealRaw), so tests can change single bytes, spellings or labels and check the exact SecretError
 * text that decrypt throws. The fixture makes an organisation key and certificate in a temporary
 * folder. m_recipient is that certificate's public point and m_keys holds the matching private
 * key, so open() succeeds only for lines sealed to it. Some tests cross-check the format against
 * the openssl command line.
 */
#include "veltocore/archive/secret_envelope.hpp"

#include <gtest/gtest.h>

#include <orlim/crypto/aes_gcm.hpp>
#include <orlim/crypto/hkdf.hpp>
#include <orlim/crypto/secure_random.hpp>

#include "archive/organisation_key_helpers.hpp"
#include "veltocore/archive/certificate_key.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"

namespace velto {
namespace {

using orlim::Bytes;
using orlim::ByteView;
using testing::OrganisationKey;
using testing::TempDir;

// The pieces of a line: the key ID between the prefix and the first colon, the payload text after
// that colon, and the bytes it decodes to.
struct Parts {
    std::string keyID;
    std::string payloadText;
    Bytes payload;
};

// Turns URL-safe, unpadded Base64 back into bytes by mapping '-' and '_' to '+' and '/' and
// padding with '=' to a multiple of four; a 126-character payload, for example, gets two '='
// before standard decoding.
Bytes decodeUrlSafe(std::string text) {
    for (char& c : text) {
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (text.size() % 4 != 0) {
        text += '=';
    }
    return orlim::fromBase64(text).value();
}

// Encodes as standard Base64, then drops every '=' and maps '+' and '/' to '-' and '_', the
// spelling that encrypt writes.
std::string urlSafeUnpadded(ByteView bytes) {
    std::string out;
    for (char c : orlim::toBase64(bytes)) {
        if (c != '=') {
            out += c == '+' ? '-' : c == '/' ? '_' : c;
        }
    }
    return out;
}

// Expects the prefix at the start and a colon after the key ID; everything after the first colon,
// any later colons included, counts as payload.
Parts split(const std::string& envelope) {
    std::string rest = envelope.substr(SecretEnvelope::prefix.size());
    auto colon = rest.find(':');
    Parts parts{rest.substr(0, colon), rest.substr(colon + 1), {}};
    parts.payload = decodeUrlSafe(parts.payloadText);
    return parts;
}

// Joins prefix, key ID and payload text without checks, so tests can build lines with empty or
// foreign parts.
std::string envelopeOf(const std::string& keyID, const std::string& payloadText) {
    return std::string(SecretEnvelope::prefix) + keyID + ":" + payloadText;
}

// Seals raw bytes exactly as the envelope format says, without the encoder's
// own checks, to make envelopes the encoder refuses to make.
std::string sealRaw(ByteView plaintext, const orlim::P256PublicKey& recipient) {
    // A fresh one-time key per call; its 65-byte uncompressed point opens the payload and also
    // salts the HKDF.
    auto ephemeral = orlim::P256PrivateKey::generate();
    Bytes eph = ephemeral.publicKey().x963();
    // The 32-byte message key is HKDF-SHA-256 over the ECDH secret, with the one-time point as
    // salt and "velto-secret" as info.
    Bytes key = orlim::hkdfSha256(ephemeral.sharedSecret(recipient), eph, "velto-secret", 32);
    // The recipient's key ID goes into the line and into the authenticated data, so a line
    // carrying another ID fails the tag check.
    std::string id = SecretEnvelope::keyID(recipient.x963View());
    Bytes nonce = orlim::randomBytes(12);
    // The box holds the ciphertext followed by the 16-byte tag, which is why a payload is 65 + 12
    // + length + 16 bytes.
    Bytes box = orlim::AesGcm::seal(key, nonce, plaintext, "VELTO-ENC:v1:" + id);
    // Payload layout: one-time point in bytes 0 to 64, nonce in bytes 65 to 76, box from byte 77.
    Bytes payload = eph;
    payload.insert(payload.end(), nonce.begin(), nonce.end());
    payload.insert(payload.end(), box.begin(), box.end());
    return envelopeOf(id, urlSafeUnpadded(payload));
}

// Answers for every key ID with one fixed private key.
class FixedKeyProvider final : public DecryptionKeyProvider {
public:
    explicit FixedKeyProvider(orlim::P256PrivateKey key) : m_key(std::move(key)) {}
    // Ignores the key ID, so any label reaches ECDH with this one key; a wrong key gives a wrong
    // secret, and the GCM tag check then fails.
    Bytes sharedSecret(std::string_view, ByteView ephemeralX963) const override {
        return m_key.sharedSecret(orlim::P256PublicKey::fromX963(ephemeralX963));
    }
    // Returns no public keys; the tests that use this provider still reach the authentication step
    // rather than a missing-key error.
    std::map<std::string, Bytes> publicKeys() const override { return {}; }

private:
    orlim::P256PrivateKey m_key;
};

class SecretEnvelopeTest : public ::testing::Test {
protected:
    // m_org writes its key and certificate files into m_dir, so m_dir must exist first; C++
    // initialises members in declaration order, which puts m_dir first.
    SecretEnvelopeTest()
        : m_org(testing::makeOrganisationKey(m_dir, "org")),
          m_recipient(CertificateKey::x963PublicKey(ByteView(m_org.certPem))),
          m_keys({m_org.key}) {}

    std::string open(const std::string& value) const { return SecretEnvelope::decrypt(value, m_keys); }

    // Passes only when open throws SecretError and both the bare text and what() with the
    // "Encrypted secret: " prefix match. Any other exception type escapes and fails the test, and
    // a value that opens is reported.
    void expectSecretError(const std::string& value, const std::string& text) const {
        try {
            open(value);
            ADD_FAILURE() << "opened " << value;
        } catch (const SecretError& e) {
            EXPECT_EQ(e.text(), text);
            EXPECT_EQ(std::string(e.what()), "Encrypted secret: " + text);
        }
    }

    // Must stay declared before m_org, which the constructor builds from it.
    TempDir m_dir;
    OrganisationKey m_org;
    // The recipient as raw X9.63 bytes, read from the organisation certificate.
    Bytes m_recipient;
    InMemoryKeyProvider m_keys;
};

TEST_F(SecretEnvelopeTest, SealedHereOpensWithAKeyMadeByTheTool) {
    std::string text = "client-secret ✓ 42";
    std::string first = SecretEnvelope::encrypt(text, m_recipient);
    std::string second = SecretEnvelope::encrypt(text, m_recipient);
    // Each seal draws a new one-time key and nonce, so two seals of the same text differ, yet both
    // open.
    EXPECT_NE(first, second);
    EXPECT_EQ(open(first), text);
    EXPECT_EQ(open(second), text);

    // openssl computes the ID from the certificate file, an independent check of
    // SecretEnvelope::keyID from both the certificate point and the private key.
    std::string expectedID = testing::opensslKeyID(m_dir, m_org.certFile);
    EXPECT_EQ(SecretEnvelope::keyID(m_recipient), expectedID);
    EXPECT_EQ(SecretEnvelope::keyID(m_org.key.publicKey().x963View()), expectedID);
    EXPECT_TRUE(first.starts_with("VELTO-ENC:v1:" + expectedID + ":"));
}

TEST_F(SecretEnvelopeTest, FormatOfTheLine) {
    std::string text = "abcdefghij";
    std::string envelope = SecretEnvelope::encrypt(text, m_recipient);
    EXPECT_TRUE(SecretEnvelope::isEnvelope(envelope));
    Parts parts = split(envelope);
    // The key ID is 16 lowercase hex characters.
    EXPECT_EQ(parts.keyID.size(), 16u);
    EXPECT_EQ(parts.keyID.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The payload uses only the URL-safe alphabet, with no '=' padding.
    EXPECT_EQ(parts.payloadText.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // 65-byte point + 12-byte nonce + 10 ciphertext bytes + 16-byte tag = 103 bytes.
    ASSERT_EQ(parts.payload.size(), 65u + 12u + text.size() + 16u);
    // 0x04 marks an uncompressed point in X9.63 encoding.
    EXPECT_EQ(parts.payload[0], 0x04);
    EXPECT_NO_THROW(orlim::P256PublicKey::fromX963(ByteView(parts.payload).subview(0, 65)));
}

// The message key is HKDF-SHA-256(ECDH secret, salt = one-time key,
// info = "velto-secret"); the tool computes it from the organisation key file
// at run time and opens the box with it.
TEST_F(SecretEnvelopeTest, TheToolDerivesTheSameMessageKey) {
    EXPECT_EQ(SecretEnvelope::info, "velto-secret");
    std::string envelope = SecretEnvelope::encrypt("opened by the tool", m_recipient);
    Parts parts = split(envelope);
    ByteView payload(parts.payload);
    ByteView ephemeral = payload.subview(0, 65);

    // Prefixing the raw point with a fixed SubjectPublicKeyInfo header gives a DER public key that
    // openssl can read as the peer.
    Bytes spki = orlim::fromHex(testing::kP256SpkiPrefixHex).value();
    spki.insert(spki.end(), ephemeral.begin(), ephemeral.end());
    auto peer = m_dir.write("ephemeral.der", ByteView(spki).string());
    auto shared = m_dir / "shared.bin";
    // openssl derives the ECDH secret from the organisation key file and the one-time key.
    testing::runOpenssl({"pkeyutl", "-derive", "-inkey", m_org.keyFile.string(), "-peerkey", peer.string(),
                         "-peerform", "DER", "-out", shared.string()});
    // HKDF in openssl, using the same salt, info and 32-byte length as the envelope.
    std::string key = testing::plainHex(testing::runOpenssl(
        {"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt",
         "hexkey:" + orlim::toHex(ByteView(TempDir::read(shared))), "-kdfopt", "hexsalt:" + orlim::toHex(ephemeral),
         "-kdfopt", "info:velto-secret", "HKDF"}));

    // The nonce is bytes 65 to 76, the box of ciphertext and tag starts at 77, and the associated
    // data is the prefix plus the key ID.
    Bytes plaintext = orlim::AesGcm::open(orlim::fromHex(key).value(), payload.subview(65, 12), payload.subview(77),
                                          "VELTO-ENC:v1:" + parts.keyID);
    EXPECT_EQ(ByteView(plaintext).string(), "opened by the tool");
}

TEST_F(SecretEnvelopeTest, WhiteSpaceAroundIsIgnored) {
    std::string envelope = SecretEnvelope::encrypt("secret", m_recipient);
    // decrypt trims ASCII spaces, tabs and line ends, and also the Unicode no-break space and line
    // separator.
    for (const std::string& value : {"  \t" + envelope + "\n", envelope + "\r\n", "\u00a0" + envelope + "\u2028"}) {
        EXPECT_EQ(open(value), "secret");
    }
    // isEnvelope checks for the exact, case-sensitive prefix at position zero without trimming;
    // the bare prefix is enough.
    EXPECT_FALSE(SecretEnvelope::isEnvelope(" " + envelope));
    EXPECT_FALSE(SecretEnvelope::isEnvelope("velto-enc:v1:"));
    EXPECT_TRUE(SecretEnvelope::isEnvelope("VELTO-ENC:v1:"));
}

TEST_F(SecretEnvelopeTest, PayloadInEitherAlphabetWithOrWithoutPadding) {
    // Find an envelope whose payload uses both characters that differ between alphabets.
    std::string envelope;
    Parts parts;
    // Random payloads make both characters likely within 200 tries; the ASSERTs below stop the
    // test if they never appeared.
    for (int i = 0; i < 200; ++i) {
        envelope = SecretEnvelope::encrypt("x", m_recipient);
        parts = split(envelope);
        if (parts.payloadText.find('-') != std::string::npos && parts.payloadText.find('_') != std::string::npos) {
            break;
        }
    }
    ASSERT_NE(parts.payloadText.find('-'), std::string::npos);
    ASSERT_NE(parts.payloadText.find('_'), std::string::npos);
    ASSERT_EQ(parts.payload.size(), 94u);  // the smallest payload that opens

    // Standard Base64 of 94 bytes is 128 characters ending in "==" (94 = 31 × 3 + 1), so the
    // unpadded forms are 126 characters.
    std::string standard = orlim::toBase64(parts.payload);
    std::string standardUnpadded = standard.substr(0, standard.find('='));
    std::string urlSafePadded = parts.payloadText + std::string(standard.size() - standardUnpadded.size(), '=');
    ASSERT_NE(standard.size(), standardUnpadded.size());
    // The URL-safe form from encrypt, standard padded, standard unpadded and URL-safe padded must
    // all open.
    for (const auto& payload : {parts.payloadText, standard, standardUnpadded, urlSafePadded}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(open(envelopeOf(parts.keyID, payload)), "x");
    }
}

TEST_F(SecretEnvelopeTest, MalformedValues) {
    // "x" gives a 94-byte payload, whose URL-safe text is 126 characters.
    Parts good = split(SecretEnvelope::encrypt("x", m_recipient));
    Parts empty = split(SecretEnvelope::encrypt("", m_recipient));
    // An empty text still carries the point, nonce and tag: 65 + 12 + 16 = 93.
    ASSERT_EQ(empty.payload.size(), 93u);
    std::string id = good.keyID;
    std::string payload = good.payloadText;
    // Cuts back to a length of 1 modulo 4, which no Base64 text can have: 126 − (126 % 4 + 3) % 4
    // = 126 − 1 = 125.
    std::string oneShort = payload.substr(0, payload.size() - (payload.size() % 4 + 3) % 4);
    ASSERT_EQ(oneShort.size() % 4, 1u);

    const std::string notEnvelope = "not a VELTO-ENC value";
    const std::string malformed = "malformed value";
    // Values without the exact prefix "VELTO-ENC:v1:" are not envelopes. Those with it are
    // malformed when a part is empty or a colon is extra, the payload is too short, it holds a
    // space, line break or foreign character, its length is impossible, or its padding is
    // excessive or leading.
    const std::pair<std::string, std::string> cases[] = {
        {"", notEnvelope},
        {"velto-enc:v1:" + id + ":" + payload, notEnvelope},
        {"VELTO-ENC:v2:" + id + ":" + payload, notEnvelope},
        {"secret", notEnvelope},
        {"VELTO-ENC:v1:", malformed},
        {"VELTO-ENC:v1:" + id, malformed},
        {"VELTO-ENC:v1::" + payload, malformed},
        {"VELTO-ENC:v1:" + id + ":", malformed},
        {"VELTO-ENC:v1:" + id + "::" + payload, malformed},
        {envelopeOf(id, empty.payloadText), malformed},  // 93 bytes: no ciphertext
        {envelopeOf(id, payload.substr(0, 20) + " " + payload.substr(20)), malformed},
        {envelopeOf(id, payload.substr(0, 20) + "\n" + payload.substr(20)), malformed},
        {envelopeOf(id, payload.substr(0, 20) + "*" + payload.substr(21)), malformed},
        {envelopeOf(id, oneShort), malformed},
        {envelopeOf(id, payload + "==="), malformed},
        {envelopeOf(id, "=" + payload), malformed},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(value);
        expectSecretError(value, text);
    }
}

TEST_F(SecretEnvelopeTest, ChangedBytesFailToOpen) {
    std::string envelope = SecretEnvelope::encrypt("the client secret", m_recipient);
    Parts parts = split(envelope);
    // Past the one-time key, any change must surface as an authentication failure that names the
    // line's key ID.
    const std::string failed = "authentication failed for key " + parts.keyID;
    for (std::size_t i = 0; i < parts.payload.size(); ++i) {
        SCOPED_TRACE(i);
        Bytes changed = parts.payload;
        // Flips the lowest bit of one byte at a time, across point, nonce, ciphertext and tag.
        changed[i] ^= 0x01;
        std::string value = envelopeOf(parts.keyID, urlSafeUnpadded(changed));
        if (i < 65) {
            // A changed one-time key is most often no longer a point on the
            // curve; the provider's own error then passes on unchanged.
            EXPECT_ANY_THROW(open(value));
        } else {
            expectSecretError(value, failed);
        }
    }
    // The 110-byte payload (17 text bytes) cut to 94 keeps point and nonce plus 17 bytes, so it is
    // long enough to try and fails the tag check instead of counting as malformed.
    expectSecretError(envelopeOf(parts.keyID, urlSafeUnpadded(ByteView(parts.payload).subview(0, 94))), failed);

    // A stranger key yields another ECDH secret and so another message key.
    auto stranger = orlim::P256PrivateKey::generate();
    try {
        SecretEnvelope::decrypt(envelope, FixedKeyProvider(stranger));
        ADD_FAILURE();
    } catch (const SecretError& e) {
        EXPECT_EQ(e.text(), failed);
    }
}

TEST_F(SecretEnvelopeTest, MissingKeyIsNamed) {
    std::string envelope = SecretEnvelope::encrypt("secret", m_recipient);
    std::string id = split(envelope).keyID;
    try {
        // The provider holds only an unrelated key, so nothing matches the line's ID.
        SecretEnvelope::decrypt(envelope, InMemoryKeyProvider({orlim::P256PrivateKey::generate()}));
        ADD_FAILURE();
    } catch (const SecretError& e) {
        EXPECT_STREQ(e.what(), ("Encrypted secret: no private key for key id " + id).c_str());
    }
    // Another key ID in the line makes another message key: the box no longer opens.
    std::string otherID = SecretEnvelope::keyID(orlim::P256PrivateKey::generate().publicKey().x963View());
    std::string relabelled = envelopeOf(otherID, split(envelope).payloadText);
    try {
        // FixedKeyProvider ignores the ID and supplies the right ECDH secret, so the failure comes
        // from the changed ID alone, and the message names the ID in the line.
        SecretEnvelope::decrypt(relabelled, FixedKeyProvider(m_org.key));
        ADD_FAILURE();
    } catch (const SecretError& e) {
        EXPECT_EQ(e.text(), "authentication failed for key " + otherID);
    }
}

TEST_F(SecretEnvelopeTest, PlaintextMustBeUtf8) {
    auto recipient = orlim::P256PublicKey::fromX963(m_recipient);
    EXPECT_EQ(open(sealRaw("raw ✓", recipient)), "raw ✓");  // the format as written down
    // sealRaw skips encrypt's own check, so these cases show that decrypt also checks the opened
    // bytes as UTF-8.
    expectSecretError(sealRaw("\xff\xfe", recipient), "plaintext is not UTF-8");
    expectSecretError(sealRaw("\xed\xa0\x80", recipient), "plaintext is not UTF-8");  // a surrogate
    try {
        // A lone lead byte with no continuation byte is refused before anything is sealed.
        SecretEnvelope::encrypt("\xc3", m_recipient);
        ADD_FAILURE();
    } catch (const SecretError& e) {
        EXPECT_EQ(e.text(), "plaintext is not UTF-8");
    }
}

TEST_F(SecretEnvelopeTest, RecipientMustBeAP256Point) {
    // Flipping the last byte of the y coordinate moves the point off the curve.
    Bytes offCurve = m_recipient;
    offCurve.back() ^= 0x01;
    // Both errors come from the crypto library as CryptoError, not as SecretError.
    EXPECT_THROW(SecretEnvelope::encrypt("s", offCurve), orlim::CryptoError);
    // 64 bytes is one short of an uncompressed point.
    EXPECT_THROW(SecretEnvelope::encrypt("s", ByteView(m_recipient).subview(0, 64)), orlim::CryptoError);
}

TEST_F(SecretEnvelopeTest, InMemoryProviderFilesKeysByID) {
    auto other = orlim::P256PrivateKey::generate();
    // The third key is the first one after a PKCS#8 PEM round trip, so it repeats an ID; the map
    // keeps one entry per ID, hence two entries.
    InMemoryKeyProvider keys({m_org.key, other, orlim::P256PrivateKey::fromPem(m_org.key.pkcs8Pem())});
    auto publicKeys = keys.publicKeys();
    ASSERT_EQ(publicKeys.size(), 2u);
    EXPECT_EQ(publicKeys.at(SecretEnvelope::keyID(m_recipient)), m_recipient);
    EXPECT_EQ(publicKeys.at(SecretEnvelope::keyID(other.publicKey().x963View())), other.publicKey().x963());
    EXPECT_TRUE(InMemoryKeyProvider({}).publicKeys().empty());
    // 65 bytes of 0x04 do not form a valid point, so sharedSecret throws CryptoError even for a
    // known ID.
    EXPECT_THROW(keys.sharedSecret(SecretEnvelope::keyID(m_recipient), Bytes(65, 4)), orlim::CryptoError);
}

}  // namespace
}  // namespace velto
