// Targets, sources and the static checks of the package-files section.
#include <orlim/http/url_encoding.hpp>
#include <orlim/json.hpp>

#include "packages/download_url.hpp"
#include "engine/record_text.hpp"
#include "archive/object_naming.hpp"
#include "archive/json_tree.hpp"
#include "engine/file_section.hpp"

namespace velto {

namespace {

// Only ASCII letters change; every other byte, including UTF-8 sequences, passes through
// unchanged.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Only the exact texts "true" and "1" count; a missing field or any other text is false.
bool isTrue(const JSONTree& field) {
    const auto text = field.string();
    return text == "true" || text == "1";
}

// The point's address from its parts, when "http_url" is not usable.
std::optional<std::string> builtBase(const JSONTree& point) {
    // The host comes from ip_address, else from server, and must pass isHostText.
    const auto host = recordtext::firstNonEmpty({point["ip_address"].string(), point["server"].string()});
    if (!host || !downloadurl::isHostText(*host)) return std::nullopt;
    std::string url = point["protocol"].string().value_or("https") + "://" + *host;
    if (const auto port = point["port"].string()) url += ":" + *port;
    const std::string path = recordtext::firstNonEmpty({point["context"].string(), point["share_name"].string()})
                                 .value_or("CasperShare");
    url += "/" + orlim::encodePath(path);
    // Rejects the result when, for example, the protocol is neither http nor https.
    if (!downloadurl::isHttpURL(url)) return std::nullopt;
    return url;
}

}  // namespace

std::optional<std::string> FileSection::Target::jamfHash() const {
    // The type is kept as given and the value is lowercased: "MD5" with "AB12" gives "MD5:ab12".
    if (!hashType || !hashValue || hashValue->empty()) return std::nullopt;
    return *hashType + ":" + lowerAscii(*hashValue);
}

std::string FileSection::Source::label() const {
    if (const auto* http = std::get_if<Http>(&place)) return "dp:" + http->name;
    if (const auto* mount = std::get_if<Mount>(&place)) return "mount:" + mount->file.string();
    return "jcds";
}

std::string FileSection::Source::method() const {
    return std::holds_alternative<Mount>(place) ? "COPY" : "GET";
}

std::vector<FileSection::DistributionPoint> FileSection::httpDistributionPoints(
    const std::optional<SectionIndex>& index, const ObjectStore& store) {
    std::vector<DistributionPoint> points;
    if (!index) return points;
    for (const IndexItem& item : index->items) {
        // Only the "classic" variant is read; a point without one is skipped.
        const auto object = item.objects.find("classic");
        if (object == item.objects.end()) continue;
        std::optional<orlim::Json> json;
        try {
            json = orlim::tryParseJson(store.object(object->second));
        } catch (...) {
            continue;
        }
        if (!json) continue;
        const JSONTree point = JSONTree(std::move(*json))["distribution_point"];
        // A point is used only when both HTTP downloads and anonymous access are on.
        if (!isTrue(point["http_downloads_enabled"]) || !isTrue(point["no_authentication_required"])) continue;

        // Only absolute http or https addresses are ever requested; anything
        // else the server names is not a place to download from.
        std::optional<std::string> base = point["http_url"].string();
        // http_url is used only when it is an absolute http or https address; otherwise the
        // address is built from the point's parts, or the point is skipped.
        if (!base || !downloadurl::isHttpURL(*base)) base = builtBase(point);
        if (!base) continue;

        const std::string name = recordtext::firstNonEmpty({point["name"].string(), item.name}).value_or(item.id);
        points.push_back({name, *base});
    }
    return points;
}

bool FileSection::sameFile(const std::optional<FileRef>& parent, const Target& target) {
    if (!parent || !parent->sha256) return false;
    // When the target has a hash, only the hashes are compared, even if the sizes differ; sizes
    // are compared only when there is no hash, and both sizes must be known.
    if (const auto hash = target.jamfHash()) return parent->jamfHash == hash;
    return target.size && parent->size && *target.size == *parent->size;
}

std::optional<bool> FileSection::verify(const Target& target, const FileHasher::Digests& digests) {
    if (!target.hashType || !target.hashValue || target.hashValue->empty()) return std::nullopt;
    // The type is compared case-insensitively, with or without the underscore; an unknown type
    // gives nothing, which hashCanVouch relies on.
    const std::string type = upperAscii(*target.hashType);
    const std::string value = lowerAscii(*target.hashValue);
    if (type == "MD5") return digests.md5 == value;
    if (type == "SHA_512" || type == "SHA512") return digests.sha512 == value;
    if (type == "SHA_256" || type == "SHA256") return digests.sha256 == value;
    return std::nullopt;
}

std::filesystem::path FileSection::partialFile(const ObjectStore& store, const std::string& fileName) {
    // Hashing the name gives any name from the server a fixed-form file name in the downloads
    // folder; the same name maps to the same partial file on every run, so a later run can resume
    // it.
    return store.downloadsDirectory() / (sha256Hex(fileName) + ".part");
}

}  // namespace velto
