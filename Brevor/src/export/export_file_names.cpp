#include "export/export_file_names.hpp"

#include <orlim/text.hpp>

namespace brevor {

namespace {

constexpr std::string_view kJsonExtension = ".json";

// The longest start of `text` of at most `limit` bytes that does not end
// inside a UTF-8 sequence.
std::string_view exportNamePrefix(std::string_view text, std::size_t limit) {
    return orlim::utf8Prefix(text, limit);
}

}  // namespace

std::string ExportFileNames::sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|': case '\0':
                out += '-';
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ExportFileNames::folderName(std::string_view orgName, std::string_view timestamp) {
    const std::string tail = "-backup-" + std::string(timestamp);
    const std::size_t room = tail.size() < kMaxNameBytes ? kMaxNameBytes - tail.size() : 0;
    return std::string(exportNamePrefix(sanitized(orgName), room)) + tail;
}

bool ExportFileNames::tryClaim(const std::string& stem) {
    return m_taken.insert(orlim::lowercased(orlim::normalizedNFC(stem))).second;
}

std::string ExportFileNames::claim(std::string_view name, std::string_view id) {
    constexpr std::size_t room = kMaxNameBytes - kJsonExtension.size();
    const std::string stem = sanitized(name);
    auto claimWith = [&](const std::string& tail) -> std::string {
        std::string candidate = std::string(exportNamePrefix(stem, room - tail.size())) + tail;
        return tryClaim(candidate) ? candidate + std::string(kJsonExtension) : std::string();
    };
    if (stem.size() <= room && tryClaim(stem)) return stem + std::string(kJsonExtension);
    // Ids are unique in a category, so the first suffix is normally free;
    // only a listed name that already reads "<name> (<id>)" needs more.
    const std::string suffix = " (" + sanitized(id) + ")";
    for (std::string tail = suffix; tail.size() <= room; tail += suffix) {
        if (std::string file = claimWith(tail); !file.empty()) return file;
    }
    // An id too long to fit (no server sends one) still gets a name of its own.
    for (std::size_t n = 2;; ++n) {
        if (std::string file = claimWith(" (" + std::to_string(n) + ")"); !file.empty()) return file;
    }
}

}  // namespace brevor
