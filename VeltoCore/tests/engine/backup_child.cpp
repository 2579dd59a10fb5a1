// Makes one backup of a Jamf Pro server and reports each event of the run as
// one line on standard output, flushed at once, so that a test can kill it at
// a chosen point of the run. Used by the crash test.
//
//   velto_backup_child --url URL --client-id ID --client-secret SECRET
//                      --root FOLDER [--staging FOLDER] [--resume]
//
// Prints "done <backup ID>" and exits 0 when the backup is complete; prints
// the error on standard error and exits 1 when the run fails.
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include <brevor/transport/api_client.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/requests/api_client_requesting.hpp"
#include "veltocore/engine/backup_engine.hpp"

namespace {

std::string eventLine(const velto::BackupEvent& event) {
    using E = velto::BackupEvent;
    if (auto* e = event.as<E::Started>()) return "started " + e->backupID + (e->resumed ? " resumed" : "");
    if (auto* e = event.as<E::SectionStarted>()) return "section " + e->section.id;
    if (auto* e = event.as<E::SectionProgress>()) {
        return "progress " + e->id + " " + std::to_string(e->done) + "/" + std::to_string(e->total);
    }
    if (auto* e = event.as<E::SectionFinished>()) return "finished " + e->summary.id;
    if (event.as<E::BytesExpected>()) return "bytes expected";
    if (event.as<E::BytesTransferred>()) return "bytes";
    if (auto* e = event.as<E::Note>()) return "note " + e->text;
    return "retention";
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    bool resume = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--resume") {
            resume = true;
        } else if (arg.starts_with("--") && i + 1 < argc) {
            options[std::string(arg.substr(2))] = argv[++i];
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    for (const char* required : {"url", "client-id", "client-secret", "root"}) {
        if (!options.contains(required)) {
            std::cerr << "missing --" << required << "\n";
            return 2;
        }
    }

    try {
        auto session = std::make_shared<orlim::CurlHttpSession>();
        const std::string secret = options["client-secret"];
        auto tokens = std::make_shared<brevor::OAuthTokenManager>(options["url"], options["client-id"], session,
                                                                  [secret] { return secret; });
        auto client = std::make_shared<velto::APIClientRequesting>(
            std::make_shared<brevor::APIClient>(options["url"], tokens, session));

        velto::InstanceDescriptor instance;
        instance.id = *orlim::Uuid::parse("0B5C6D7E-8F90-4A1B-9C2D-3E4F5A6B7C8D");
        instance.name = "Crash test";
        instance.url = options["url"];
        instance.slug = "crash.test";
        instance.clientID = options["client-id"];

        velto::BackupOptions backupOptions;
        backupOptions.downloadFiles = true;
        backupOptions.includeClassicDeviceRecords = true;
        backupOptions.maxConcurrentRequests = 4;
        backupOptions.maxConcurrentDownloads = 2;

        velto::BackupJob job(instance, client, backupOptions, options["root"], "1.0-crash-test",
                             velto::RetryPolicy::none(), velto::RetryPolicy::none(), [session] { return session; });
        if (options.contains("staging")) job.stagingDirectory = options["staging"];

        std::mutex output;
        velto::BackupEngine engine(job);
        const velto::BackupManifest manifest = engine.run(resume, [&output](const velto::BackupEvent& event) {
            std::lock_guard lock(output);
            std::printf("%s\n", eventLine(event).c_str());
            std::fflush(stdout);
        });
        std::printf("done %s\n", manifest.backupID.c_str());
        std::fflush(stdout);
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
