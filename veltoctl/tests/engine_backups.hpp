// An instance folder written by the real backup engine against the fake Jamf
// Pro server: a first backup whose objects are then packed, a second one
// after changes (its new objects loose), and a third run cancelled midway,
// left as an interrupted backup. Optionally encrypted for an organisation key
// file made by openssl, from the first run or only from the second on (a
// folder whose encryption was switched on later). Not shared between threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include <orlim/cancellation.hpp>
#include <orlim/clock.hpp>
#include <orlim/file_io.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltotest/fake_jamf_source.hpp"

namespace velto::testing {

class EngineBackups {
public:
    // Writes the three runs into `root`/jamf.test; with `keyFile`, encrypted
    // for that key, the first run too unless `plainFirst`.
    EngineBackups(const std::filesystem::path& root, std::optional<std::filesystem::path> keyFile,
                  bool plainFirst = false)
        : m_root(root), m_source(smallData(), m_root / "client") {
        std::shared_ptr<InMemoryKeyProvider> key;
        if (keyFile) {
            key = std::make_shared<InMemoryKeyProvider>(
                std::vector{orlim::P256PrivateKey::fromPem(*orlim::fileio::readFile(*keyFile))});
        }
        if (!plainFirst) m_key = key;
        m_first = backUp();
        m_key = key;
        BackupRepository(instanceFolder()).packLooseObjects();

        m_source.data.add("policies", 2);
        m_source.data.change("policies", "2");
        m_source.data.remove("policies", "3");
        m_source.data.change("computers", "4");
        m_clock.advance(std::chrono::hours(24));
        m_second = backUp();

        m_clock.advance(std::chrono::hours(24));
        std::stop_source stop;
        m_source.server.route("GET", "/JSSResource/policies/id/1", [stop](const RecordedRequest&) mutable {
            stop.request_stop();
            return FakeResponse::json(R"({"policy":{"general":{"id":1}}})");
        });
        try {
            backUp(stop.get_token());
        } catch (const orlim::Cancelled&) {
        }
        // Requests the stop cut short may still be answered on the fake's threads.
        m_source.server.waitIdle();
        // Later tests unlock the folder the way veltoctl does, from a key.
        BackupEncryption::forgetKeys();
    }

    std::filesystem::path instanceFolder() const { return m_root / "jamf.test"; }
    const BackupManifest& first() const { return m_first; }
    const BackupManifest& second() const { return m_second; }

private:
    static FakeJamfDataset::Options smallData() {
        FakeJamfDataset::Options options;
        options.defaultCount = 3;
        options.counts = {{"computers", 5}};
        return options;
    }

    BackupManifest backUp(std::stop_token stop = {}) {
        BackupOptions options = FakeJamfSource::backupOptions();
        options.includeClassicDeviceRecords = false;
        // Enough for objects in several sections and package files.
        FakeJamfSource::keepOnly(options,
                                 {"computers", "scripts", "policies", "packages", "jcdsFiles", "packageFiles"});
        return FakeJamfSource::backUp(m_source.job(std::move(options), m_root, m_key), m_clock, stop);
    }

    std::filesystem::path m_root;
    FakeJamfSource m_source;
    orlim::ManualClock m_clock{orlim::SysTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 14)) +
                               std::chrono::hours(9)};
    std::shared_ptr<InMemoryKeyProvider> m_key;
    BackupManifest m_first;
    BackupManifest m_second;
};

}  // namespace velto::testing
