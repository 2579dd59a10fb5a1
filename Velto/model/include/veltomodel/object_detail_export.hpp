// Saving one export of the selected object where the user chose: the write
// (ObjectExporter::write, a temporary file renamed over the destination) runs
// on a background thread and its outcome arrives on the main thread. An
// offer for a package file the backup lacks is never written here; it goes
// to the package download. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <veltocore/reading/object_export.hpp>

#include "veltomodel/main_thread.hpp"
#include "veltomodel/background_jobs.hpp"

namespace velto {

class ObjectDetailExport {
public:
    struct Outcome {
        std::filesystem::path destination;
        std::optional<std::string> error;  // the error's text, for the "Export" alert
    };
    using Done = std::function<void(Outcome)>;

    explicit ObjectDetailExport(MainThread& mainThread);

    // Starts writing `offer` to `destination`; `done` runs on the main thread
    // unless this object is gone by then. Several saves may run at once.
    // `offer` is shared with the writing thread, not copied: it may hold
    // megabytes. Throws std::invalid_argument for an offer that is not in
    // the backup.
    void save(std::shared_ptr<const ObjectExport> offer, std::filesystem::path destination, Done done);
    std::size_t running() const { return m_worker.running(); }

private:
    BackgroundJobs m_worker;
};

}  // namespace velto
