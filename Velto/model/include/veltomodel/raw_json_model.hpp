// The raw JSON sheet of one item: its stored variants in plain key order with
// their titles, the stored text of the chosen variant read on a background
// thread (null until it arrives, so the view shows a placeholder and the main
// thread never reads the store), and the file that holds it for "Show File in
// Finder". A later choice wins over a slower earlier read. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <veltocore/archive/index_item.hpp>
#include <veltocore/reading/backup_reader.hpp>

#include "veltomodel/main_thread.hpp"
#include "veltomodel/background_jobs.hpp"
#include "veltomodel/observed.hpp"

namespace velto {

class RawJSONModel {
public:
    struct Variant {
        std::string key;
        std::string title;  // "Jamf Pro API", "Classic API", "Members", "List entry", else the key as words
        friend bool operator==(const Variant&, const Variant&) = default;
    };

    // Selects the first variant and starts reading it.
    RawJSONModel(MainThread& mainThread, std::shared_ptr<const BackupReader> reader, IndexItem item);

    // The item's name, or its id when it has none.
    const std::string& title() const { return m_title; }
    // Keys in ascending code-point order ("classic", "list", "members", "pro").
    const std::vector<Variant>& variants() const { return m_variants; }
    // Only an item with two or more variants offers a choice.
    bool offersChoice() const { return m_variants.size() >= 2; }

    // "" when the item has no stored objects.
    Observed<std::string> variant;
    // Null while the chosen variant is read; empty when it cannot be read.
    Observed<std::shared_ptr<const std::string>> text;

    // Chooses a variant and reads it again, also when it is already chosen.
    void select(const std::string& key);
    // The loose object file or the pack that holds the chosen variant, found
    // on a background thread; nothing when there is none. `done` runs on
    // the main thread.
    void locate(std::function<void(std::optional<std::filesystem::path>)> done);

private:
    std::optional<std::string> objectName() const;

    std::shared_ptr<const BackupReader> m_reader;
    IndexItem m_item;
    std::string m_title;
    std::vector<Variant> m_variants;
    std::uint64_t m_generation = 0;
    BackgroundJobs m_worker;  // last: stopped before the rest goes
};

}  // namespace velto
