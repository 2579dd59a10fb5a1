/*
 * Parses PEM text into labelled DER blocks and writes DER back as PEM. parsePem splits the text
 * into lines, skips anything outside BEGIN/END pairs, joins each block's body and decodes it as
 * Base64. Malformed blocks throw CryptoError rather than being skipped. writePem produces the same
 * layout that parsePem accepts.
 */
#include "orlim/crypto/pem.hpp"

#include "orlim/crypto/crypto_error.hpp"
#include "orlim/crypto/encoding.hpp"

namespace orlim {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

// Splits at "\n", dropping one "\r" before it, so Windows line endings read alike.
std::vector<std::string_view> lines(std::string_view text) {
    // Empty text gives no lines, and a final "\n" adds no empty line: "a\r\nb\n" gives "a" and
    // "b".
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        out.push_back(line);
        if (nl == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::optional<std::string_view> labelOf(std::string_view line, std::string_view opener) {
    // The size check keeps the label length from underflowing; "-----BEGIN -----" still yields an
    // empty label.
    if (!line.starts_with(opener) || !line.ends_with(kDashes) || line.size() < opener.size() + kDashes.size()) {
        return std::nullopt;
    }
    return line.substr(opener.size(), line.size() - opener.size() - kDashes.size());
}

}  // namespace

std::vector<PemBlock> parsePem(std::string_view text) {
    std::vector<PemBlock> blocks;
    auto all = lines(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto label = labelOf(all[i], kBegin);
        if (!label) {
            continue;  // explanatory text between blocks
        }
        std::string body;
        bool ended = false;
        // This advances the shared index, so after the END line the outer loop resumes past this
        // block.
        for (++i; i < all.size(); ++i) {
            std::string_view line = all[i];
            // Any dash line inside a block must be the END line with exactly the same label.
            if (line.starts_with(kDashes)) {
                auto endLabel = labelOf(line, kEnd);
                if (!endLabel || *endLabel != *label) {
                    throw CryptoError("invalid PEM: \"" + std::string(*label) + "\" block ends with \"" +
                                      std::string(line) + "\"");
                }
                ended = true;
                break;
            }
            if (line.empty()) {
                throw CryptoError("invalid PEM: \"" + std::string(*label) + "\" block has a blank line");
            }
            // Base64 has no colon, so a colon can only come from a header line.
            if (line.find(':') != std::string_view::npos) {
                throw CryptoError("invalid PEM: \"" + std::string(*label) +
                                  "\" block has headers (encrypted PEM is not supported)");
            }
            body += line;
        }
        if (!ended) {
            throw CryptoError("invalid PEM: \"" + std::string(*label) + "\" block has no END line");
        }
        auto der = fromBase64(body);
        // An empty body also fails, so each returned block carries DER bytes.
        if (!der || der->empty()) {
            throw CryptoError("invalid PEM: the body of the \"" + std::string(*label) + "\" block is not Base64");
        }
        blocks.push_back(PemBlock{std::string(*label), std::move(*der)});
    }
    return blocks;
}

std::string writePem(std::string_view label, ByteView der) {
    std::string body = toBase64(der);
    std::string out = std::string(kBegin) + std::string(label) + std::string(kDashes) + "\n";
    // Body lines are cut at 64 characters; the last may be shorter, and every line ends in "\n".
    for (std::size_t i = 0; i < body.size(); i += 64) {
        out += body.substr(i, 64);
        out += '\n';
    }
    out += std::string(kEnd) + std::string(label) + std::string(kDashes) + "\n";
    return out;
}

}  // namespace orlim
