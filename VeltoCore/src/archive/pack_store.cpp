/*
 * Reads the pack indexes of a packs folder and lists the loose object files of an instance folder,
 * both in ascending name order so results come out the same on every run. Each listing goes
 * through sortedNames, which lists relative to a root. Index bytes are read against the same root,
 * then decoded and checked before they are kept.
 */
#include "archive/pack_store.hpp"

#include <algorithm>

#include <orlim/file_io.hpp>
#include "archive/instance_files.hpp"
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

// Empty when `folder` cannot be listed, a link in place of it or of any
// folder above it up to `root` included.
std::vector<std::string> sortedNames(const fs::path& root, const fs::path& folder) {
    std::vector<std::string> names;
    archive::listInside(root, folder, names);
    // The order the listing gives is not relied on; sorting makes both results ascending by name.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<PackStore::IndexFile> PackStore::indexes(const fs::path& packsFolder) {
    std::vector<IndexFile> result;
    const fs::path root = archive::rootOfPacksFolder(packsFolder);
    for (const std::string& name : sortedNames(root, packsFolder)) {
        // Hidden names are skipped: ".x.idx" is dropped, "x.idx" is kept.
        if (!orlim::fileio::endsWith(name, ".idx") || orlim::fileio::startsWith(name, ".")) {
            continue;
        }
        const fs::path url = packsFolder / name;
        std::optional<std::string> bytes = archive::readInside(root, url);
        // An unreadable index is skipped rather than thrown, so one bad file does not hide the
        // others.
        if (!bytes) {
            continue;
        }
        std::optional<PackIndex> index = PackIndex::tryDecode(*bytes);
        if (!index || !index->hasSafePackName()) {
            continue;
        }
        result.push_back(IndexFile{url, std::move(*index)});
    }
    return result;
}

std::vector<PackStore::LooseObject> PackStore::looseObjects(const fs::path& instanceDirectory) {
    std::vector<LooseObject> result;
    const fs::path objects = instanceDirectory / BackupFormat::objectsFolder;
    for (const std::string& shard : sortedNames(instanceDirectory, objects)) {
        const fs::path shardFolder = objects / shard;
        for (const std::string& file : sortedNames(instanceDirectory, shardFolder)) {
            if (orlim::fileio::startsWith(file, ".") || !orlim::fileio::endsWith(file, ".json")) {
                continue;
            }
            // Drops the five characters of ".json": "ab12.json" gives "ab12"; the name is not
            // validated here, which writePack does with isObjectName.
            result.push_back(LooseObject{file.substr(0, file.size() - 5), shardFolder / file});
        }
    }
    return result;
}

}  // namespace velto
