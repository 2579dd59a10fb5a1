/*
 * Shows the stored JSON of one indexed item, one variant at a time. The constructor picks a title,
 * builds the variant list from the item's object keys and selects the first. select loads the
 * chosen object's raw JSON on a background worker; a generation number lets only the latest
 * selection's result through. locate looks up where the selected object lies on disk and hands
 * that path to a callback.
 */
#include "veltomodel/raw_json_model.hpp"

#include <veltocore/archive/object_store.hpp>
#include <veltocore/reading/object_describer.hpp>

namespace velto {

RawJSONModel::RawJSONModel(MainThread& mainThread, std::shared_ptr<const BackupReader> reader, IndexItem item)
    : m_reader(std::move(reader)),
      m_item(std::move(item)),
      m_worker(mainThread, BackgroundJobs::OnDestruction::detach) {
    // A missing or empty name falls back to the item's ID.
    m_title = m_item.name && !m_item.name->empty() ? *m_item.name : m_item.id;
    // std::map keeps its keys in code-point order already.
    for (const auto& [key, name] : m_item.objects) m_variants.push_back({key, ObjectDescriber::variantTitle(key)});
    select(m_variants.empty() ? std::string() : m_variants.front().key);
}

void RawJSONModel::select(const std::string& key) {
    const std::uint64_t generation = ++m_generation;
    variant.set(key);
    // Null text marks loading until the job's result arrives.
    text.set(nullptr);
    const std::optional<std::string> name = objectName();
    m_worker.launch([this, generation, reader = m_reader, name](std::stop_token) -> BackgroundJobs::Continuation {
        std::optional<std::string> raw = name ? reader->rawJSON(*name) : std::nullopt;
        // A missing object name or missing raw JSON gives an empty string, not null, so the view
        // leaves its loading state either way.
        auto loaded = std::make_shared<const std::string>(raw ? std::move(*raw) : std::string());
        return [this, generation, loaded = std::move(loaded)] {
            if (generation == m_generation) text.set(loaded);
        };
    });
}

void RawJSONModel::locate(std::function<void(std::optional<std::filesystem::path>)> done) {
    const std::optional<std::string> name = objectName();
    if (!name) {
        // With no object for the current variant the callback runs at once with nothing, and no
        // job is launched.
        done(std::nullopt);
        return;
    }
    m_worker.launch([reader = m_reader, name = *name, done = std::move(done)](std::stop_token) -> BackgroundJobs::Continuation {
        // No overlay and no cipher: a sealed object is shown as the file it is.
        const ObjectStore store(reader->repository().instanceDirectory(), std::nullopt, std::nullopt);
        std::optional<std::filesystem::path> where = store.location(name);
        return [done, where = std::move(where)] { done(where); };
    });
}

std::optional<std::string> RawJSONModel::objectName() const {
    // Looked up under the currently selected variant key.
    const auto found = m_item.objects.find(*variant);
    if (found == m_item.objects.end()) return std::nullopt;
    return found->second;
}

}  // namespace velto
