// Everything one backup or simulation needs, built by the app for each run. A
// plain value; every field may be changed after construction. The client and
// the key provider are shared, and must be safe to use from many threads.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <orlim/http/http_session.hpp>

#include "veltocore/archive/decryption_key_provider.hpp"
#include "veltocore/archive/instance_descriptor.hpp"
#include "veltocore/catalog/backup_options.hpp"
#include "veltocore/requests/jamf_requesting.hpp"
#include "veltocore/engine/retention_policy.hpp"
#include "veltocore/requests/retry_policy.hpp"

namespace velto {

struct BackupJob {
    // Gives the HTTP client one package download attempt runs on; called from
    // any thread.
    using MakeDownloadConfiguration = std::function<std::shared_ptr<orlim::HttpSession>()>;

    InstanceDescriptor instance;
    std::shared_ptr<JamfRequesting> client;
    BackupOptions options;
    std::filesystem::path root;  // the instance folder is root / instance.slug
    std::string veltoVersion;
    RetryPolicy retryPolicy;          // API requests
    RetryPolicy downloadRetryPolicy;  // package downloads
    MakeDownloadConfiguration makeDownloadConfiguration;

    // Present: a simulation that writes only below this folder, whatever
    // stagingDirectory says.
    std::optional<std::filesystem::path> simulationDirectory;
    // Present: the backup is built in this local folder, then published.
    std::optional<std::filesystem::path> stagingDirectory;
    std::optional<RetentionPolicy> retention;  // absent: no retention
    bool packLooseObjects = true;              // after a staged backup
    bool encrypt = false;
    // The organisation keys; absent: the keychain's identities.
    std::shared_ptr<const DecryptionKeyProvider> encryptionKeys;
    std::optional<std::string> encryptionKeyID;

    BackupJob(InstanceDescriptor instance, std::shared_ptr<JamfRequesting> client, BackupOptions options,
              std::filesystem::path root, std::string veltoVersion, RetryPolicy retryPolicy,
              RetryPolicy downloadRetryPolicy, MakeDownloadConfiguration makeDownloadConfiguration)
        : instance(std::move(instance)),
          client(std::move(client)),
          options(std::move(options)),
          root(std::move(root)),
          veltoVersion(std::move(veltoVersion)),
          retryPolicy(retryPolicy),
          downloadRetryPolicy(downloadRetryPolicy),
          makeDownloadConfiguration(std::move(makeDownloadConfiguration)) {}

    bool isSimulation() const { return simulationDirectory.has_value(); }
};

}  // namespace velto
