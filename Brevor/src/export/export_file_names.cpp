#include "export/export_file_names.hpp"

#include <orlim/text.hpp>

namespace brevor {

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

bool ExportFileNames::tryClaim(const std::string& stem) {
    return m_taken.insert(orlim::lowercased(orlim::normalizedNFC(stem))).second;
}

std::string ExportFileNames::claim(std::string_view name, std::string_view id) {
    std::string stem = sanitized(name);
    if (!tryClaim(stem)) {
        // Ids are unique in a category, so the first suffix is normally free;
        // only a listed name that already reads "<name> (<id>)" needs more.
        const std::string suffix = " (" + sanitized(id) + ")";
        do {
            stem += suffix;
        } while (!tryClaim(stem));
    }
    return stem + ".json";
}

}  // namespace brevor
