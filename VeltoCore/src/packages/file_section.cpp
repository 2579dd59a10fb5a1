/*
 * Reads the package records and the "jcdsFiles" records of the run's partial backup and turns them
 * into the list of files to fetch, one Target per file name. runIndex() loads one section's index
 * from the partial folder and opens it with the run's cipher when it is sealed. collectTargets()
 * reads each item's stored "pro" object from the store and merges the records by file name.
 */
#include "veltocore/packages/file_section.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include <orlim/json.hpp>

#include "packages/record_text.hpp"
#include "veltocore/archive/backup_cipher.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/json_tree.hpp"
#include "veltocore/engine/section_runner.hpp"

namespace velto {

namespace {

namespace fs = std::filesystem;

using recordtext::decimalInt64;
using recordtext::firstNonEmpty;

// Gives nothing when the file cannot be opened or the read fails; an empty file gives an empty
// string.
std::optional<std::string> readWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

FileSection::FileSection(SectionDefinition definition, RunContext context)
    : definition(std::move(definition)), context(std::move(context)) {}

// Any read, open, decode or parse failure gives nothing, and so does a sealed index with no cipher
// at hand. That section then simply adds no targets.
std::optional<SectionIndex> FileSection::runIndex(const std::string& sectionID) const {
    auto bytes = readWholeFile(context.partial / std::string(BackupFormat::sectionsFolder) / (sectionID + ".json"));
    if (!bytes) return std::nullopt;
    try {
        if (BackupCipher::isSealed(*bytes)) {
            if (!context.cipher) return std::nullopt;
            const orlim::Bytes plain = context.cipher->open(*bytes);
            bytes = std::string(plain.begin(), plain.end());
        }
        const orlim::Json document = BackupFormat::decode(*bytes);
        return SectionIndex::fromJson(orlim::JsonReader(document));
    } catch (...) {
        return std::nullopt;
    }
}

std::vector<FileSection::Target> FileSection::collectTargets() const {
    // The stored object of an item under one variant, when it can be read as JSON.
    const auto readObject = [this](const IndexItem& item, const char* variant) -> std::optional<JSONTree> {
        const auto name = item.objects.find(variant);
        if (name == item.objects.end()) return std::nullopt;
        try {
            auto json = orlim::tryParseJson(context.store.object(name->second));
            if (!json) return std::nullopt;
            return JSONTree(std::move(*json));
        } catch (...) {
            return std::nullopt;
        }
    };

    // The map merges records of the same file name; the two vectors keep the order in which names
    // first appeared.
    std::map<std::string, Target> targets;
    std::vector<std::string> packageFiles;
    std::vector<std::string> cloudOnly;
    // A name already present returns the existing target and is not added to `order` again, so a
    // cloud record for a package file keeps its package order.
    const auto targetNamed = [&](const std::string& fileName, std::vector<std::string>& order) -> Target& {
        auto [it, inserted] = targets.try_emplace(fileName);
        if (inserted) {
            it->second.fileName = fileName;
            order.push_back(fileName);
        }
        return it->second;
    };

    if (const auto packages = runIndex("packages")) {
        for (const IndexItem& item : packages->items) {
            const auto record = readObject(item, "pro");
            // Records that are not JSON objects, or that have no fileName, are skipped.
            if (!record || !record->raw()->is_object()) continue;
            const auto fileName = firstNonEmpty({(*record)["fileName"].string()});
            if (!fileName) continue;
            Target& target = targetNamed(*fileName, packageFiles);
            // Several package records may share one file, and each one adds its name. For hash and
            // size, the last record that has them wins.
            target.packageNames.push_back(
                firstNonEmpty({(*record)["packageName"].string(), item.name}).value_or(*fileName));
            if (auto type = (*record)["hashType"].string()) target.hashType = std::move(type);
            if (auto value = (*record)["hashValue"].string()) target.hashValue = std::move(value);
            if (auto size = decimalInt64((*record)["size"].string())) target.size = size;
        }
    }

    if (const auto cloud = runIndex("jcdsFiles")) {
        for (const IndexItem& item : cloud->items) {
            const auto record = readObject(item, "pro");
            if (!record) continue;
            // A cloud record falls back to the item ID as its file name, and an empty result is
            // skipped.
            const std::string fileName = firstNonEmpty({(*record)["fileName"].string()}).value_or(item.id);
            if (fileName.empty()) continue;
            Target& target = targetNamed(fileName, cloudOnly);
            target.onJCDS = true;
            // Size and hash from a package record are kept. The cloud record only fills in what is
            // missing, and its md5 is stored as an MD5 hash.
            if (!target.size) target.size = decimalInt64((*record)["length"].string());
            if (!target.jamfHash()) {
                if (auto md5 = firstNonEmpty({(*record)["md5"].string()})) {
                    target.hashType = "MD5";
                    target.hashValue = std::move(md5);
                }
            }
        }
    }

    // Byte order of UTF-8 is the order of the Unicode scalar values.
    std::stable_sort(cloudOnly.begin(), cloudOnly.end());
    // Package files come first in index order, then cloud-only files sorted by their bytes.
    std::vector<Target> ordered;
    ordered.reserve(targets.size());
    for (const auto* list : {&packageFiles, &cloudOnly}) {
        for (const auto& name : *list) ordered.push_back(targets.at(name));
    }
    return ordered;
}

}  // namespace velto
