#include "archive/pack_store.hpp"

#include <algorithm>

#include <orlim/file_io.hpp>
#include "veltocore/archive/backup_format.hpp"

namespace velto {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> sortedNames(const fs::path& folder) {
    std::vector<std::string> names = orlim::fileio::listNames(folder);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<PackStore::IndexFile> PackStore::indexes(const fs::path& packsFolder) {
    std::vector<IndexFile> result;
    for (const std::string& name : sortedNames(packsFolder)) {
        if (!orlim::fileio::endsWith(name, ".idx") || orlim::fileio::startsWith(name, ".")) {
            continue;
        }
        const fs::path url = packsFolder / name;
        std::optional<std::string> bytes = orlim::fileio::readFileBeneath(packsFolder, name);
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
    for (const std::string& shard : sortedNames(objects)) {
        const fs::path shardFolder = objects / shard;
        for (const std::string& file : sortedNames(shardFolder)) {
            if (orlim::fileio::startsWith(file, ".") || !orlim::fileio::endsWith(file, ".json")) {
                continue;
            }
            result.push_back(LooseObject{file.substr(0, file.size() - 5), shardFolder / file});
        }
    }
    return result;
}

}  // namespace velto
