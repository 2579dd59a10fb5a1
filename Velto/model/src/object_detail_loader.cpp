#include "veltomodel/object_detail_loader.hpp"

namespace velto {

ObjectDetailLoader::ObjectDetailLoader(MainThread& mainThread)
    : m_worker(mainThread, BackgroundJobs::OnDestruction::detach) {}

void ObjectDetailLoader::select(std::shared_ptr<const BackupReader> reader, BackupReader::Entry entry) {
    const std::uint64_t generation = ++m_generation;
    m_reader = reader;
    m_entry = entry;
    content.set(nullptr);
    m_worker.launch([this, generation, reader = std::move(reader), entry = std::move(entry)](std::stop_token stop) {
        // A description of megabytes stops between its steps, so a closed
        // window's job ends soon and endOrphans() waits little at quit.
        auto loaded = std::make_shared<const ObjectDetailContent>(ObjectDetailContent::load(*reader, entry, stop));
        return [this, generation, loaded = std::move(loaded)] {
            if (generation == m_generation) content.set(loaded);
        };
    });
}

void ObjectDetailLoader::clear() {
    ++m_generation;
    m_reader.reset();
    m_entry.reset();
    content.set(nullptr);
}

}  // namespace velto
