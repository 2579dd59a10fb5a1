// The offers of one backed-up object and the file names they suggest.
#include "veltocore/reading/object_exporter.hpp"

#include <algorithm>
#include <array>

#include <orlim/text.hpp>
#include <orlim/unicode_scalars.hpp>

#include "archive/instance_files.hpp"
#include "packages/download_url.hpp"
#include "reading/object_exporter_files.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/reading/object_describer.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Returned by safeName when nothing usable is left after cleaning and cutting.
constexpr std::string_view kUnnamed = "unnamed";

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9F.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The longest prefix of `text` within `bytes` bytes, cut between characters.
std::string_view cutToBytes(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    const auto bounds = orlim::graphemeBoundaries(text);
    // upper_bound finds the first boundary past the limit, and the one before it is the last cut
    // that fits: "abc" cut to 2 bytes has bounds 0, 1, 2, 3, finds 3 and steps back to 2, giving
    // "ab". A character that straddles the limit is dropped whole.
    const auto end = std::upper_bound(bounds.begin(), bounds.end(), bytes);
    return text.substr(0, *(end - 1));
}

// "name.ext" splits into "name" and "ext"; no extension without a "." past
// the first character.
std::pair<std::string_view, std::string_view> splitExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    // ".bashrc" and "notes." have no extension, and "a.b.sh" splits into "a.b" and "sh".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::vector<std::pair<std::string, std::string>> rolesInOrder(const IndexItem& item) {
    std::vector<std::pair<std::string, std::string>> roles(item.objects.begin(), item.objects.end());
    // A stable sort keeps the index order among roles of equal rank.
    std::stable_sort(roles.begin(), roles.end(), [](const auto& a, const auto& b) {
        return ObjectDescriber::variantRank(a.first) < ObjectDescriber::variantRank(b.first);
    });
    return roles;
}

const orlim::Json* textNode(const orlim::Json* value, const ObjectDescriber::KeyPath& path) {
    const orlim::Json* found = ObjectDescriber::node(value, path);
    return found && found->is_string() ? found : nullptr;
}

// The text found in `roots`, which are ours, to be moved out of them.
std::string& ownText(const orlim::Json* node) {
    // Casts away const so the caller can move the string out of its own parsed root, which leaves
    // that node moved-from.
    return const_cast<orlim::Json*>(node)->get_ref<std::string&>();
}

// Takes the profile out of `roots`, as scriptOffer takes the script.
std::optional<ObjectExport> profileOffer(const std::string& name, std::vector<exporting::Root>& roots) {
    // The first root with string payloads decides: empty payloads end the search with no offer
    // rather than trying later roots.
    for (auto& root : roots) {
        const orlim::Json* payloads = textNode(ObjectDescriber::unwrap(&root.value), {"general", "payloads"});
        if (!payloads) continue;
        std::string& xml = ownText(payloads);
        if (xml.empty()) return std::nullopt;
        return ObjectExport{"Configuration profile (.mobileconfig)",
                            exporting::fitted(ObjectExporter::safeName(name), "mobileconfig"),
                            ObjectExport::Data{std::move(xml), false}};
    }
    return std::nullopt;
}

// Takes the script out of `roots`: a script may be megabytes, and the
// parsed objects are not needed once the offers are made.
std::optional<ObjectExport> scriptOffer(const std::string& name, std::vector<exporting::Root>& roots) {
    for (auto& root : roots) {
        const orlim::Json* value = ObjectDescriber::unwrap(&root.value);
        const orlim::Json* script = textNode(value, {"scriptContents"});
        // Tries the camel-case "scriptContents" first, then the Classic "input_type.script"; a
        // root with an empty script is passed over for the next root.
        if (!script) script = textNode(value, {"input_type", "script"});
        if (!script || script->get_ref<const std::string&>().empty()) continue;
        std::string& contents = ownText(script);
        std::string fileName = ObjectExporter::scriptFileName(name, contents);
        const auto extension = splitExtension(fileName).second;
        // The title shows the chosen extension, as in "Script (.sh)", or "Script (file)" when the
        // name has none.
        std::string title = "Script (" + (extension.empty() ? std::string("file") : "." + std::string(extension)) + ")";
        return ObjectExport{std::move(title), std::move(fileName), ObjectExport::Data{std::move(contents), true}};
    }
    return std::nullopt;
}

}  // namespace

namespace exporting {

std::string fitted(std::string_view stem, std::string_view extension) {
    // The room kept for the extension is capped at 64 bytes, so a long extension cannot consume
    // the whole name. The extension itself is then cut to whatever bytes the stem left over.
    const std::size_t tail = extension.empty() ? 0 : extension.size() + 1;
    std::string name(cutToBytes(stem, ObjectExporter::kMaxExportNameBytes - std::min(tail, std::size_t{64})));
    if (!extension.empty()) {
        name += '.';
        name += cutToBytes(extension, ObjectExporter::kMaxExportNameBytes - name.size());
    }
    return name;
}

std::string packageFileName(std::string_view name) {
    // The stored name is kept only when it passes isSafeFileName, fits the limit and has no byte
    // in the control ranges; otherwise safeName rebuilds it.
    const bool usable = downloadurl::isSafeFileName(name) && name.size() <= ObjectExporter::kMaxExportNameBytes &&
                        std::none_of(name.begin(), name.end(), [](char c) {
                            return isControl(static_cast<unsigned char>(c));
                        });
    return usable ? std::string(name) : ObjectExporter::safeName(name);
}

std::optional<FileRef> PackageFiles::find(const std::string& fileName) {
    // The index is read lazily on the first call. m_loaded is set before reading, so a missing
    // index is not read again on later calls.
    if (!m_loaded) {
        m_loaded = true;
        if (auto index = m_reader.index("packageFiles")) {
            for (IndexItem& item : index->items) {
                // Files are keyed by item id, and only items that carry a file are kept.
                if (item.file) m_files.emplace(item.id, std::move(*item.file));
            }
        }
    }
    const auto found = m_files.find(fileName);
    if (found == m_files.end()) return std::nullopt;
    return found->second;
}

// Walks the roles in variant order and drops any whose JSON cannot be read.
std::vector<Root> roots(const BackupReader::Entry& entry, const BackupReader& reader) {
    std::vector<Root> out;
    for (auto& [role, name] : rolesInOrder(entry.item)) {
        if (auto value = reader.json(name)) out.push_back(Root{role, std::move(*value)});
    }
    return out;
}

std::optional<ObjectExport> packageOffer(const BackupReader::Entry& entry, const ObjectStore& store,
                                         const std::vector<Root>& roots, PackageFiles& files) {
    std::string fileName;
    std::optional<FileRef> file;
    // A package file entry carries its own file reference and falls back to its id as the name. A
    // package entry instead takes "fileName" from the first root that has it as a string, then
    // looks that name up among the backed-up package files.
    if (entry.sectionID == "packageFiles") {
        fileName = entry.item.file ? entry.item.file->fileName : entry.item.id;
        file = entry.item.file;
    } else if (entry.sectionID == "packages") {
        for (const Root& root : roots) {
            if (root.value.is_object()) {
                const auto found = root.value.find("fileName");
                if (found != root.value.end() && found->is_string()) {
                    fileName = found->get<std::string>();
                    break;
                }
            }
        }
        if (fileName.empty()) return std::nullopt;
        file = files.find(fileName);
    } else {
        return std::nullopt;
    }
    if (fileName.empty()) return std::nullopt;

    std::string shown = packageFileName(fileName);
    // Only a file with a hash is looked up in the store, and it is offered as stored only if it
    // opens inside the instance directory. An invalid_argument from fileURL falls through to the
    // not-in-backup offer.
    if (file && file->sha256) {
        try {
            // fileURL takes only a well-formed hash, so a crafted one never leaves the store.
            fs::path location = store.fileURL(*file->sha256);
            std::error_code error;
            if (archive::openInside(store.instanceDirectory(), location, error).valid()) {
                return ObjectExport{"Package file", std::move(shown), ObjectExport::StoredFile{std::move(location)}};
            }
        } catch (const std::invalid_argument&) {
        }
    }
    // Also used when the file is known but not stored; the size goes along when the reference has
    // one.
    return ObjectExport{"Package file (not in this backup)", std::move(shown),
                        ObjectExport::NotInBackup{fileName, file ? file->size : std::nullopt}};
}

std::vector<ObjectExport> offers(const BackupReader::Entry& entry, const BackupReader& reader,
                                 const ObjectStore& store, PackageFiles& files) {
    std::vector<ObjectExport> result;
    // A removed entry gets no offers at all.
    if (entry.removed) return result;
    const std::string name = entry.displayName();
    // Only native offers need the parsed objects; JSON offers copy the stored bytes.
    const bool needsRoots = ObjectExporter::profileSections().contains(entry.sectionID) ||
                            ObjectExporter::scriptSections().contains(entry.sectionID) ||
                            entry.sectionID == "packages";
    {
        // The block ends the lifetime of the parsed roots before the stored JSON bytes are loaded.
        std::vector<Root> parsed = needsRoots ? roots(entry, reader) : std::vector<Root>();
        // The package offer reads "fileName", which no script section has.
        std::optional<ObjectExport> package = packageOffer(entry, store, parsed, files);
        std::optional<ObjectExport> native;
        if (ObjectExporter::profileSections().contains(entry.sectionID)) {
            native = profileOffer(name, parsed);
        } else if (ObjectExporter::scriptSections().contains(entry.sectionID)) {
            native = scriptOffer(name, parsed);
        }
        // Offers are ordered: the native one first, then the package, then one JSON offer per
        // role.
        if (native) result.push_back(std::move(*native));
        if (package) result.push_back(std::move(*package));
    }

    // With two or more objects, each JSON offer gets a role suffix in both title and file name, so
    // their names differ. An object that fails to load is skipped and adds no offer.
    const bool several = entry.item.objects.size() >= 2;
    const std::string safe = ObjectExporter::safeName(name);
    for (const auto& [role, object] : rolesInOrder(entry.item)) {
        std::string bytes;
        try {
            bytes = store.object(object);
        } catch (const std::exception&) {
            continue;
        }
        const std::string suffix = several ? " (" + ObjectDescriber::variantTitle(role) + ")" : std::string();
        result.push_back(ObjectExport{"JSON" + suffix, fitted(safe + suffix, "json"),
                                      ObjectExport::Data{std::move(bytes), false}});
    }
    return result;
}

}  // namespace exporting

const std::set<std::string, std::less<>>& ObjectExporter::profileSections() {
    static const std::set<std::string, std::less<>> sections{"computerConfigurationProfiles",
                                                             "mobileConfigurationProfiles"};
    return sections;
}

const std::set<std::string, std::less<>>& ObjectExporter::scriptSections() {
    static const std::set<std::string, std::less<>> sections{"scripts", "computerExtensionAttributes",
                                                             "mobileExtensionAttributes", "userExtensionAttributes"};
    return sections;
}

bool ObjectExporter::hasNativeExport(std::string_view sectionID) {
    // Package files count as native exports too, although no roots are parsed for them.
    return profileSections().contains(sectionID) || scriptSections().contains(sectionID) ||
           sectionID == "packages" || sectionID == "packageFiles";
}

std::vector<ObjectExport> ObjectExporter::exports(const BackupReader::Entry& entry, const BackupReader& reader) {
    // Each call builds a fresh PackageFiles, so the package index is read at most once per call.
    exporting::PackageFiles files(reader);
    const ObjectStore store(reader.repository().instanceDirectory(), std::nullopt, std::nullopt);
    return exporting::offers(entry, reader, store, files);
}

std::string ObjectExporter::safeName(std::string_view name) {
    // Trimmed in place, then only a start far longer than the longest safe
    // name is copied: where a name is cut depends only on what lies before
    // the cut and the character after it.
    constexpr std::size_t kScannedBytes = 4 * kMaxSafeNameBytes;
    std::string replaced(orlim::utf8Prefix(orlim::trimScalars(name, orlim::isWhitespaceOrNewline), kScannedBytes));
    // Slashes and colons become hyphens: "a/b:c" gives "a-b-c".
    std::replace(replaced.begin(), replaced.end(), '/', '-');
    std::replace(replaced.begin(), replaced.end(), ':', '-');

    std::u32string scalars = orlim::decodeUtf8(replaced);
    std::replace_if(scalars.begin(), scalars.end(), isControl, U'-');
    const std::string clean = orlim::encodeUtf8(scalars);

    const auto bounds = orlim::graphemeBoundaries(clean);
    // The text is first limited to kMaxSafeNameCharacters characters; bounds[characters] is the
    // byte offset just after that many. It is then cut to the byte limit.
    const std::size_t characters = std::min(bounds.size() - 1, kMaxSafeNameCharacters);
    std::string cut(cutToBytes(std::string_view(clean).substr(0, bounds[characters]), kMaxSafeNameBytes));
    // Empty, "." and ".." would not work as file names, so they become "unnamed".
    if (cut.empty() || cut == "." || cut == "..") return std::string(kUnnamed);
    return cut;
}

std::string ObjectExporter::scriptFileName(std::string_view name, std::string_view contents) {
    static constexpr std::array<std::string_view, 10> kScriptExtensions{
        "sh", "zsh", "bash", "py", "pl", "rb", "swift", "command", "applescript", "js"};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kInterpreters{{
        {"zsh", "zsh"}, {"python", "py"}, {"perl", "pl"}, {"ruby", "rb"}, {"osascript", "applescript"}, {"swift", "swift"},
    }};
    const std::string base = safeName(name);
    // A known script extension, compared case-insensitively, keeps the name as it is: "Tool.PY"
    // stays "Tool.PY".
    const std::string extension = orlim::lowercased(splitExtension(base).second);
    if (std::find(kScriptExtensions.begin(), kScriptExtensions.end(), extension) != kScriptExtensions.end()) {
        return base;
    }
    std::string firstLine;
    // Finds the first non-empty line, skipping blank ones. After the last line end equals the size
    // and start moves past it, which ends the loop.
    for (std::size_t start = 0; start <= contents.size();) {
        const std::size_t end = std::min(contents.find('\n', start), contents.size());
        if (end > start) {
            // No interpreter line is longer; the kernel reads 256 bytes of it.
            firstLine = orlim::lowercased(orlim::utf8Prefix(contents.substr(start, end - start), 1024));
            break;
        }
        start = end + 1;
    }
    std::string_view chosen = "sh";
    if (firstLine.starts_with("#!")) {
        // Keywords are tried in table order and the first found wins: "#!/usr/bin/env python3"
        // gives "py". A shebang naming none of them, such as bash, keeps "sh".
        for (const auto& [keyword, ext] : kInterpreters) {
            if (firstLine.find(keyword) != std::string::npos) {
                chosen = ext;
                break;
            }
        }
    }
    return exporting::fitted(base, chosen);
}

// Names are compared lowercased, so "Report.json" and "report.JSON" collide. Numbering starts at
// 2, giving "Report 2.json", then "Report 3.json", until a name is free.
std::string ObjectExporter::unique(std::string_view name, std::set<std::string>& used) {
    std::string candidate(name);
    if (used.contains(orlim::lowercased(candidate))) {
        const auto [stem, extension] = splitExtension(name);
        const std::size_t tail = extension.empty() ? 0 : extension.size() + 1;
        for (int n = 2;; ++n) {
            const std::string number = " " + std::to_string(n);
            // The number must survive the cut, or every candidate would be the same.
            const std::size_t room = kMaxExportNameBytes - std::min(tail + number.size(), kMaxExportNameBytes / 2);
            candidate = std::string(cutToBytes(stem, room - number.size())) + number;
            if (!extension.empty()) candidate += "." + std::string(extension);
            if (!used.contains(orlim::lowercased(candidate))) break;
        }
    }
    // The lowercased name is recorded, so later calls treat it as taken.
    used.insert(orlim::lowercased(candidate));
    return candidate;
}

}  // namespace velto
