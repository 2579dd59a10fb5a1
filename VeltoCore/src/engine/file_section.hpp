// The package-files section of a backup run: turns the package records,
// cloud file list and distribution points that earlier sections of the run
// stored into one target per distinct file, reuses what the parent backup
// already holds, and fetches the rest from the cloud distribution service,
// anonymous-HTTP distribution points or a mounted share into the store.
// Lives for one call of run() and refers to the run's context, which
// outlives it; run() fetches on several threads at once, sharing only the
// context's thread-safe parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "veltocore/archive/file_hasher.hpp"
#include "veltocore/archive/file_ref.hpp"
#include "veltocore/archive/index_item.hpp"
#include "veltocore/archive/object_store.hpp"
#include "veltocore/archive/section_index.hpp"
#include "engine/entry_mapper.hpp"
#include "engine/list_entry.hpp"
#include "engine/run_context.hpp"
#include "veltocore/catalog/section_definition.hpp"
#include "engine/section_result.hpp"

namespace velto {

class FileSection {
public:
    // One distinct package file, keyed by its name as Jamf Pro gives it.
    struct Target {
        std::string fileName;
        std::vector<std::string> packageNames;  // records pointing at the file, in the order met
        std::optional<std::string> hashType;    // as Jamf Pro records it ("MD5", "SHA_512", ...)
        std::optional<std::string> hashValue;
        std::optional<std::int64_t> size;
        bool onJCDS = false;  // listed on the cloud distribution service

        // "<hashType>:<hashValue in lower case>" when both are given and the
        // value is not empty: the form kept in FileRef::jamfHash.
        std::optional<std::string> jamfHash() const;

        friend bool operator==(const Target&, const Target&) = default;
    };

    // One place a file can come from.
    struct Source {
        // A file-share distribution point that allows anonymous HTTP
        // downloads; `base` is its absolute http or https root.
        struct Http {
            std::string name;
            std::string base;
            friend bool operator==(const Http&, const Http&) = default;
        };
        // The file itself on a mounted share.
        struct Mount {
            std::filesystem::path file;
            friend bool operator==(const Mount&, const Mount&) = default;
        };
        // The cloud distribution service, asked through the Jamf Pro API.
        struct Jcds {
            friend bool operator==(const Jcds&, const Jcds&) = default;
        };

        std::variant<Http, Mount, Jcds> place;

        static Source http(std::string name, std::string base) { return {Http{std::move(name), std::move(base)}}; }
        static Source mount(std::filesystem::path file) { return {Mount{std::move(file)}}; }
        static Source jcds() { return {Jcds{}}; }

        // "jcds", "dp:<name>" or "mount:<path>": the FileRef's source.
        std::string label() const;
        // "GET" for downloads, "COPY" for the mounted share.
        std::string method() const;

        friend bool operator==(const Source&, const Source&) = default;
    };

    struct DistributionPoint {
        std::string name;
        std::string base;  // absolute http or https URL
        friend bool operator==(const DistributionPoint&, const DistributionPoint&) = default;
    };

    static constexpr const char* kUnavailableMessage =
        "No reachable source: not on the cloud distribution point, no file share DP with anonymous HTTP downloads, "
        "and no mounted share configured.";
    static constexpr const char* kHashDiffersMessage =
        "Content differs from the hash Jamf Pro records for this package";

    FileSection(SectionDefinition definition, const RunContext& context);

    // Reads the section: one item per target, in target order, with the
    // targets that could not be fetched as errors (through the mapper's
    // classification); the mapper journals each item and hands back the
    // journalled ones of an interrupted run. Sends one bytesExpected event
    // when downloads are on. Makes no request itself. Throws
    // orlim::Cancelled once `stop` is requested, and what the mapper throws.
    SectionResult run(const EntryMapper& mapper, std::stop_token stop) const;

    // The distribution points of a "distributionPoints" index that serve
    // package files over anonymous HTTP, in index order. Never throws.
    static std::vector<DistributionPoint> httpDistributionPoints(const std::optional<SectionIndex>& index,
                                                                 const ObjectStore& store);
    // Whether the parent's file is the target's file: by the Jamf Pro hash
    // when the target has one, else by size. False without a stored SHA-256.
    static bool sameFile(const std::optional<FileRef>& parent, const Target& target);
    // Whether the digests match the hash Jamf Pro records; nothing when no
    // hash of a known type (MD5, SHA_256, SHA_512) is recorded.
    static std::optional<bool> verify(const Target& target, const FileHasher::Digests& digests);

    // Where downloads of `fileName` are kept until they are complete:
    // "store/downloads/<SHA-256 of the name>.part" in the store's overlay, or
    // in the instance folder without one.
    static std::filesystem::path partialFile(const ObjectStore& store, const std::string& fileName);

    // The fetch of one target from its sources, as run() does it; for tests.
    IndexItem fetchForTesting(const Target& target, const ListEntry& entry, const std::vector<Source>& sources,
                              std::stop_token stop) const {
        return fetch(target, entry, sources, stop);
    }

    SectionDefinition definition;
    const RunContext& context;

private:
    IndexItem fetch(const Target& target, const ListEntry& entry, const std::vector<Source>& sources,
                    std::stop_token stop) const;
    std::vector<Target> collectTargets() const;
    std::optional<SectionIndex> runIndex(const std::string& sectionID) const;
};

}  // namespace velto
