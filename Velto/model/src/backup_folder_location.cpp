/*
 * Keeps a reading of the configured backup folder (its path, name, kind, description and symbol)
 * up to date. The constructor reads once and subscribes to configuration changes. Each change is
 * posted to the main thread, which starts a background read whose result is posted back. A
 * generation counter lets only the latest read publish, and a weak pointer to m_alive stops
 * callbacks from acting once the object is destroyed.
 */
#include "veltomodel/backup_folder_location.hpp"

#include "veltomodel/app_model.hpp"

namespace velto {

BackupFolderLocation::BackupFolderLocation(AppModel& model, MainThread& mainThread,
                                           std::optional<BackupLocation::System> system)
    : m_model(model), m_system(std::move(system)) {
    // Settings change on any thread; the folder is read again from the main one.
    m_configCallback = m_model.settings().config().onChange(
        [&mainThread, alive = std::weak_ptr<bool>(m_alive), this] {
            mainThread.post([alive, this] {
                if (!alive.expired()) read();
            });
        });
    read();
}

BackupFolderLocation::~BackupFolderLocation() { m_model.settings().config().removeOnChange(m_configCallback); }

void BackupFolderLocation::read() {
    const std::uint64_t generation = ++m_readsStarted;
    std::weak_ptr<bool> alive = m_alive;
    // The root is read from settings here, on the calling thread, so the background work only
    // inspects the captured path.
    m_model.runInBackground([this, alive, generation, root = m_model.settings().backupRoot(),
                             system = m_system](const AppModel::Post& post) {
        Reading read = of(root, system);
        post([this, alive, generation, read = std::move(read)]() mutable {
            // An older reading may arrive after a newer one: its folder is no longer the setting.
            if (!alive.expired() && generation == m_readsStarted) reading.set(std::move(read));
        });
    });
}

BackupFolderLocation::Reading BackupFolderLocation::of(const std::filesystem::path& root,
                                                       const std::optional<BackupLocation::System>& system) {
    Reading read;
    read.root = root;
    // A root with no final component, such as "/", uses the whole path string as its name.
    read.name = root.filename().empty() ? root.string() : root.filename().string();
    read.kind = system ? BackupLocation::kind(root, *system) : BackupLocation::kind(root);
    read.description = system ? BackupLocation::describe(root, *system) : BackupLocation::describe(root);
    // Every kind other than local gets the cloud symbol.
    read.symbol = read.kind == BackupLocation::Kind::local ? "externaldrive" : "icloud";
    return read;
}

}  // namespace velto
