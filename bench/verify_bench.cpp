// Times `veltoctl verify` of a synthetic instance folder (JSON objects of
// about 1 KB and two package files) next to its floor, measured in the same
// run on the same warm files: `sha256sum` over the package files plus a plain
// read of the object files. Prints the ratio and the peak memory of the
// verify process (target under 100 MB).
//   (default)  objects in packs; the floor reads the packs (target <= 1.3x)
//   --loose    objects left loose; the floor opens and reads each object
//              file (target <= 1.3x)
//   --sealed   an encrypted folder, objects packed and indexes sealed,
//              100,000 objects unless --objects says otherwise; the ratio has
//              no target, as verify also opens every object and checks its
//              keyed name while the floor only reads
//
//   verify_bench [--loose | --sealed] [--objects N] [--file-mib M] [--rounds R] [--dir FOLDER] [--keep]
//
// The defaults run in well under a minute; the full workload is
// --objects 100000 --file-mib 1024.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>
#include <orlim/crypto/p256_private_key.hpp>
#include <orlim/uuid.hpp>

#include "veltocore/archive/backup_encryption.hpp"
#include "veltocore/archive/backup_format.hpp"
#include "veltocore/archive/backup_manifest.hpp"
#include "veltocore/archive/backup_repository.hpp"
#include "veltocore/archive/in_memory_key_provider.hpp"
#include "veltocore/archive/object_store.hpp"
#include "bench_support.hpp"
#include "bench_verdicts.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using velto::bench::Clock;

enum class Mode { packed, loose, sealed };

struct Workload {
    Mode mode = Mode::packed;
    int objects = 20000;
    int files = 2;
    int mebibytes = 64;
    fs::path keyFile;  // the organisation key of a sealed folder
};

struct ChildRun {
    double seconds = 0;
    double peakMegabytes = 0;
    int status = -1;
};

// Runs a program with its output thrown away; times it and reads its peak
// memory from the kernel.
ChildRun runChild(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    ChildRun run;
    run.seconds = velto::bench::secondsSince(start);
    run.peakMegabytes = velto::bench::peakMegabytes(usage);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Reads every file once, 8 MiB at a time, as verify's floor for the packs.
double readFiles(const std::vector<fs::path>& files) {
    const auto start = Clock::now();
    std::vector<char> buffer(8 << 20);
    for (const fs::path& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string document(int n) {
    std::string doc = R"({"general":{"id":)" + std::to_string(n) + R"(,"name":"Computer )" + std::to_string(n) +
                      R"(","serial_number":"C02)" + std::to_string(1000000 + n) + R"("},"extension_attributes":[)";
    for (int i = 0; i < 8; ++i) {
        doc += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"value":"value )" +
               std::to_string((n * 31 + i) % 977) + R"( for https://example.com/path/)" + std::to_string(i) + "\"}";
    }
    return doc + "]}";
}

// A package file of `mebibytes` MiB of pseudo-random bytes, stored under its
// SHA-256 as a download would be.
velto::FileRef writePackageFile(const velto::ObjectStore& store, const fs::path& work, int number, int mebibytes) {
    const fs::path temp = work / ("package-" + std::to_string(number));
    std::vector<std::uint64_t> chunk((1 << 20) / sizeof(std::uint64_t));
    std::uint64_t state = 0x9E3779B97F4A7C15ULL * static_cast<std::uint64_t>(number + 1);
    orlim::Hasher hasher(orlim::HashAlgorithm::sha256);
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    for (int i = 0; i < mebibytes; ++i) {
        for (std::uint64_t& word : chunk) {
            state ^= state << 13, state ^= state >> 7, state ^= state << 17;
            word = state;
        }
        hasher.update(orlim::ByteView(chunk.data(), chunk.size() * sizeof(std::uint64_t)));
        std::fwrite(chunk.data(), sizeof(std::uint64_t), chunk.size(), out);
    }
    std::fclose(out);
    velto::FileRef ref;
    ref.fileName = "Package-" + std::to_string(number) + ".pkg";
    ref.sha256 = orlim::toHex(hasher.finish());
    ref.status = velto::FileRef::Status::downloaded;
    store.adoptFile(temp, *ref.sha256);
    return ref;
}

velto::SectionSummary summary(const std::string& id, const velto::SectionIndex& index, const fs::path& backup,
                              const std::optional<velto::BackupCipher>& cipher) {
    velto::BackupRepository::writeIndex(index, backup / ("sections/" + id + ".json"), cipher);
    velto::SectionSummary section;
    section.id = id;
    section.title = id;
    section.index = "sections/" + id + ".json";
    return section;
}

// A new organisation key in `keyFile` and the folder's encryption made for it.
velto::BackupCipher encryptFolder(const velto::BackupRepository& repository, const fs::path& keyFile) {
    const orlim::P256PrivateKey key = orlim::P256PrivateKey::generate();
    const std::string pem = key.pkcs8Pem();
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, pem.data(), pem.size()) != static_cast<ssize_t>(pem.size()) || ::close(fd) != 0) {
        throw std::runtime_error("cannot write " + keyFile.string());
    }
    const velto::InMemoryKeyProvider keys({key});
    return velto::BackupEncryption::prepare(repository.instanceDirectory(), keys, std::nullopt);
}

// One complete backup naming the workload's objects and package files.
void writeFolder(const velto::BackupRepository& repository, const Workload& workload) {
    std::optional<velto::BackupCipher> cipher;
    if (workload.mode == Mode::sealed) cipher = encryptFolder(repository, workload.keyFile);
    const velto::ObjectStore store(repository.instanceDirectory(), std::nullopt, cipher);
    velto::SectionIndex computers;
    computers.sectionID = "computers";
    for (int n = 0; n < workload.objects; ++n) {
        velto::IndexItem item;
        item.id = std::to_string(n);
        item.objects = {{"pro", store.putObject(document(n))}};
        computers.items.push_back(std::move(item));
    }
    if (workload.mode != Mode::loose) repository.packLooseObjects();

    velto::SectionIndex packages;
    packages.sectionID = "packageFiles";
    for (int n = 0; n < workload.files; ++n) {
        velto::IndexItem item;
        item.id = std::to_string(n);
        item.file = writePackageFile(store, repository.instanceDirectory(), n, workload.mebibytes);
        packages.items.push_back(std::move(item));
    }

    const orlim::SysTime started = orlim::SysTime{} + std::chrono::seconds(1740000000);
    velto::BackupManifest manifest;
    manifest.formatVersion = velto::BackupFormat::formatVersion;
    manifest.backupID = velto::BackupFormat::backupID(started);
    manifest.instance.name = "Bench";
    manifest.instance.url = "https://bench.example";
    manifest.instance.slug = "bench.example";
    manifest.veltoVersion = "bench";
    manifest.startedAt = started;
    manifest.finishedAt = started;
    const fs::path backup = repository.backupDirectory(manifest.backupID);
    manifest.sections = {summary("computers", computers, backup, cipher),
                         summary("packageFiles", packages, backup, cipher)};
    manifest.writeTo(backup);
}

std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
}

// The folder is written by a child process: a process started from one that
// grew large reports that size as its own peak memory, so the bench stays small.
void writeFolderInChild(const velto::BackupRepository& repository, const Workload& workload) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            writeFolder(repository, workload);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "verify_bench: %s\n", error.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Workload workload;
    std::optional<int> objects;
    int rounds = 3;
    fs::path dir = fs::temp_directory_path();
    bool keep = false;
    if (!velto::bench::readOptions(
            argc, argv,
            {{"--objects", true, [&](const char* value) { objects = std::atoi(value); }},
             {"--file-mib", true, [&](const char* value) { workload.mebibytes = std::atoi(value); }},
             {"--rounds", true, [&](const char* value) { rounds = std::max(1, std::atoi(value)); }},
             {"--dir", true, [&](const char* value) { dir = value; }},
             {"--loose", false, [&](const char*) { workload.mode = Mode::loose; }},
             {"--sealed", false, [&](const char*) { workload.mode = Mode::sealed; }},
             {"--keep", false, [&](const char*) { keep = true; }}},
            "usage: verify_bench [--loose | --sealed] [--objects N] [--file-mib M] [--rounds R] [--dir FOLDER] "
            "[--keep]")) {
        return 2;
    }
    workload.objects = objects.value_or(workload.mode == Mode::sealed ? 100000 : 20000);
    velto::bench::warnIfUnoptimised();
    const fs::path work = dir / ("velto-verify-bench-" + orlim::Uuid::random().string());
    const fs::path instance = work / "bench.example";
    fs::create_directories(instance);
    workload.keyFile = work / "org.key.pem";
    const velto::BackupRepository repository(instance);
    const char* kind = workload.mode == Mode::loose ? "loose" : workload.mode == Mode::sealed ? "sealed packed" : "packed";
    std::printf("verify_bench: %d %s objects and %d package files of %d MiB in %s\n", workload.objects, kind,
                workload.files, workload.mebibytes, instance.c_str());
    writeFolderInChild(repository, workload);
    const std::vector<fs::path> packageFiles = filesBelow(instance / "store/files");
    // What the floor reads of the objects: the packs, or every loose file.
    const std::vector<fs::path> objectFiles =
        filesBelow(instance / (workload.mode == Mode::loose ? "store/objects" : "store/packs"));

    std::vector<std::string> sha256sum{"/usr/bin/sha256sum"};
    for (const fs::path& file : packageFiles) {
        sha256sum.push_back(file.string());
    }
    std::vector<std::string> verify{VELTOCTL_BINARY, "verify", instance.string()};
    if (workload.mode == Mode::sealed) {
        verify.insert(verify.end(), {"--key", workload.keyFile.string()});
    }
    // Warm the page cache, so both sides read the same cached bytes.
    runChild(sha256sum);
    readFiles(objectFiles);

    double floor = 1e30;
    ChildRun best{1e30, 0, 0};
    double peak = 0;
    int status = 0;
    for (int round = 0; round < rounds; ++round) {
        const ChildRun hashed = runChild(sha256sum);
        floor = std::min(floor, hashed.seconds + readFiles(objectFiles));
        const ChildRun checked = runChild(verify);
        status |= checked.status;
        if (checked.seconds < best.seconds) best = checked;
        peak = std::max(peak, checked.peakMegabytes);
    }
    const double ratio = best.seconds / floor;
    std::printf("  sha256sum + read of the %-6s %8.3f s   (floor, best of %d)\n",
                workload.mode == Mode::loose ? "files" : "packs", floor, rounds);
    velto::bench::Verdicts verdicts;
    if (status) std::printf("  VERIFY FAILED\n");
    if (workload.mode == Mode::sealed) {
        std::printf("  veltoctl verify               %8.3f s   %.2fx the floor (no target: it also opens each object)\n",
                    best.seconds, ratio);
    } else {
        std::printf("  veltoctl verify               %8.3f s   %.2fx the floor (target <= 1.30): %s\n", best.seconds,
                    ratio, verdicts(ratio <= 1.30));
    }
    std::printf("  peak memory of verify         %8.1f MB  (target < 100 MB): %s\n", peak, verdicts(peak < 100));
    if (!keep) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
    verdicts.printSummary("verify_bench");
    return status == 0 ? 0 : 1;
}
