// Fetching a package file a backup lacks, against the fake Jamf Pro server's
// cloud distribution service and file-share distribution points.
#include <gtest/gtest.h>

#include "../archive/fsync_spy.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <brevor/transport/api_client.hpp>
#include <brevor/transport/oauth_token_manager.hpp>
#include <orlim/cancellation.hpp>
#include <orlim/http/curl_http_session.hpp>
#include <testsupport/fake_jamf_server.hpp>
#include <testsupport/fake_package_routes.hpp>
#include <testsupport/temp_dir.hpp>

#include "requests/fake_monotonic_clock.hpp"
#include "reading/hand_built_backup.hpp"
#include "veltocore/requests/api_client_requesting.hpp"
#include "veltocore/requests/download_error.hpp"
#include "veltocore/reading/package_download.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::HandBuiltBackup;

// Tests for PackageDownload::fetch, run against a fake Jamf Pro server that serves a cloud
// distribution service and HTTP distribution points, plus a local folder that plays the mounted
// file share. The fixture builds a backup whose package file list records the file as unavailable,
// optionally with its MD5, and lists distribution points at given bases. The tests check the order
// sources are tried in (cloud, each distribution point, then the share's Packages folder before
// its root). They also check that failures give a noSource DownloadError with one line per source.
// The destination changes only when a fetch delivers verified bytes, and partial files are handled
// as described in each test.
constexpr const char* kFile = "App 1.0.pkg";

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Sorted, so a test can compare a whole folder listing against a fixed vector whatever order the
// directory iterator yields.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each test gets its own fake server, temp folder and backup. The one HTTP session is shared by
// the token manager, the API client and, through makeConfiguration, the downloads.
class PackageDownloadTest : public ::testing::Test {
protected:
    testing::FakeJamfServer server;
    testing::FakePackageRoutes packages{server};
    testing::TempDir dir;
    HandBuiltBackup backup;
    testing::FakeMonotonicClock clock;
    std::shared_ptr<orlim::HttpSession> session = std::make_shared<orlim::CurlHttpSession>();
    APIClientRequesting client{std::make_shared<brevor::APIClient>(
        server.baseUrl(),
        std::make_shared<brevor::OAuthTokenManager>(server.baseUrl(), server.clientId(), session,
                                                    [secret = server.clientSecret()] { return secret; }),
        session)};
    // The destination sits alone in "out", so listing that folder shows exactly what fetch left
    // behind: the delivered file and any partial files.
    fs::path destination = dir / "out" / kFile;
    fs::path mount = dir / "mount";

    // Registers the package with 300,000 bytes of content. It also creates mount/Packages, so
    // tests can place share copies in either the Packages folder or the share root.
    void SetUp() override {
        packages.addFile(kFile, 300'000, 7);
        fs::create_directories(destination.parent_path());
        fs::create_directories(mount / "Packages");
    }

    // Counts only requests under /dp1/Packages/, the path the "dp1" distribution point serves,
    // which shows whether fetch went past the cloud.
    std::size_t dpRequests() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            if (request.path().starts_with("/dp1/Packages/")) ++count;
        }
        return count;
    }

    std::string fileBytes() const { return packages.content(kFile); }

    // MD5 of `bytes`, as Jamf Pro records a package's hash.
    std::string md5(const std::string& bytes) {
        // Each call overwrites the same scratch file and hashes it with FileHasher, the same
        // hasher whose digests fetch returns.
        const fs::path scratch = dir / "scratch";
        put(scratch, bytes);
        return FileHasher::digests(scratch).md5;
    }

    // A backup whose package file list records `hash` (MD5) for the file,
    // with HTTP distribution points at the given bases.
    BackupReader reader(std::optional<std::string> hash, const std::vector<std::string>& bases = {}) {
        std::vector<SectionSummary> summaries;
        SectionIndex files;
        files.sectionID = "packageFiles";
        files.title = "Package files";
        // The item is marked unavailable, so the package bytes have to come from a download source
        // rather than the backup.
        IndexItem item = HandBuiltBackup::item(kFile, "App");
        FileRef ref;
        ref.fileName = kFile;
        ref.status = FileRef::Status::unavailable;
        // With a hash of "abc" the recorded value is "MD5:abc". With no hash, jamfHash stays unset
        // and fetch has nothing to verify against.
        if (hash) ref.jamfHash = "MD5:" + *hash;
        item.file = ref;
        files.items.push_back(item);
        backup.writeIndex(HandBuiltBackup::kFirstID, files);
        ChangeCounts one;
        one.total = 1;
        summaries.push_back(HandBuiltBackup::summary("packageFiles", one));

        SectionIndex points;
        points.sectionID = "distributionPoints";
        points.title = "Distribution points";
        // The bases get ids "1", "2" and so on, with names "DP1", "DP2". The name is what appears
        // in failure lines such as "distribution point DP1: ...".
        for (std::size_t i = 0; i < bases.size(); ++i) {
            const std::string id = std::to_string(i + 1);
            const orlim::Json point = {{"distribution_point",
                                        {{"id", id}, {"name", "DP" + id}, {"http_downloads_enabled", true},
                                         {"no_authentication_required", true}, {"http_url", bases[i]}}}};
            points.items.push_back(HandBuiltBackup::item(id, "DP" + id, {{"classic", backup.putObject(point)}}));
        }
        // The distribution points section is written even when bases is empty, with a total of 0.
        backup.writeIndex(HandBuiltBackup::kFirstID, points);
        ChangeCounts counted;
        counted.total = static_cast<std::int64_t>(bases.size());
        summaries.push_back(HandBuiltBackup::summary("distributionPoints", counted));
        backup.writeManifest(backup.manifest(HandBuiltBackup::kFirstID, summaries));
        return *BackupReader::open(backup.repository(), HandBuiltBackup::kFirstID);
    }

    PackageDownload::Options options() {
        PackageDownload::Options options;
        options.policy = RetryPolicy{2, 2, 120};
        // Retry timing reads the fixture's fake monotonic clock rather than the real one.
        options.environment.clock = &clock;
        // Every configuration request hands back the same shared session.
        options.makeConfiguration = [s = session] { return s; };
        return options;
    }

    FileHasher::Digests fetch(const BackupReader& reader, std::optional<std::string> mountPath = std::nullopt,
                              std::stop_token stop = {}, const FileDownloader::Progress& progress = {}) {
        // An empty progress callback is replaced with a no-op, so fetch always receives something
        // callable.
        return PackageDownload::fetch(kFile, client, reader, mountPath, destination,
                                      progress ? progress : [](std::int64_t) {}, stop, options());
    }

    // Returns the noSource error's message. A fetch that succeeds records a test failure and
    // returns an empty string. Other exception types propagate to the test.
    std::string failure(const BackupReader& reader, std::optional<std::string> mountPath = std::nullopt) {
        try {
            fetch(reader, mountPath);
        } catch (const DownloadError& error) {
            EXPECT_EQ(error.kind(), DownloadError::Kind::noSource);
            return error.what();
        }
        ADD_FAILURE() << "fetched";
        return {};
    }
};

TEST_F(PackageDownloadTest, SourcesAreTriedInOrder) {
    const std::string hash = md5(fileBytes());
    const std::string dp = packages.addDistributionPoint("dp1");
    put(mount / "Packages" / kFile, fileBytes());
    // The root copy has different bytes, so a fetch that took the root before the Packages folder
    // would fail the content check.
    put(mount / kFile, "the copy at the root of the share");

    // Cloud first.
    packages.putOnCloud({kFile});
    // A stale destination proves that a successful fetch replaces an existing file.
    put(destination, "old");
    auto digests = fetch(reader(hash, {dp}), mount.string());
    EXPECT_EQ(contents(destination), fileBytes());
    EXPECT_EQ(digests.md5, hash);
    EXPECT_EQ(digests.size, 300'000);
    EXPECT_EQ(packages.cloudURLs().size(), 1u);
    EXPECT_EQ(dpRequests(), 0u);

    // Then the distribution point.
    packages.setCloudReply(kFile, testing::FakeResponse::json("{\"httpStatus\":404}", 404));
    fs::remove(destination);
    fetch(reader(hash, {dp}), mount.string());
    EXPECT_EQ(contents(destination), fileBytes());
    EXPECT_EQ(dpRequests(), 1u);

    // Then the share's Packages folder, before its root.
    fs::remove(destination);
    // With no distribution points listed, only the share remains. The listing afterwards shows no
    // partial file left next to the delivered one.
    fetch(reader(hash), mount.string());
    EXPECT_EQ(contents(destination), fileBytes());
    EXPECT_EQ(names(destination.parent_path()), (std::vector<std::string>{kFile}));
}

TEST_F(PackageDownloadTest, EverySourceFailingGivesOneLineEach) {
    const std::string hash = md5(fileBytes());
    // The distribution point holds only other.pkg, so asking it for this file gets a 404.
    const std::string dp = packages.addDistributionPoint("dp1", {"other.pkg"});
    put(mount / kFile, "wrong bytes");
    put(destination, "old");
    // An empty JSON reply has no download URL, which the cloud source reports as its failure.
    packages.setCloudReply(kFile, testing::FakeResponse::json("{}"));

    // One line per source tried, in order, joined by newlines with no trailing newline.
    EXPECT_EQ(failure(reader(hash, {dp}), mount.string()),
              "cloud distribution point: JCDS returned no download URL\n"
              "distribution point DP1: File not found on the distribution point (HTTP 404)\n"
              "mounted share: Content differs from the hash Jamf Pro records for this package");
    // No share candidate, or an empty mount path: no line for the share.
    fs::remove(mount / kFile);
    // With the root copy gone and the Packages folder empty, there is no share candidate, so the
    // share adds no line. The same holds for an empty mount path.
    EXPECT_EQ(failure(reader(hash), mount.string()), "cloud distribution point: JCDS returned no download URL");
    EXPECT_EQ(failure(reader(hash), std::string()), "cloud distribution point: JCDS returned no download URL");
    // After every failure the old destination is untouched and no partial file remains.
    EXPECT_EQ(contents(destination), "old");
    EXPECT_EQ(names(destination.parent_path()), (std::vector<std::string>{kFile}));
}

TEST_F(PackageDownloadTest, AWrongDigestIsRefusedAndTheNextSourceTried) {
    const std::string dp = packages.addDistributionPoint("dp1");
    packages.putOnCloud({kFile});
    put(destination, "old");
    // Both sources deliver the real bytes, but the recorded hash is of other text, so both are
    // refused on digest.
    EXPECT_EQ(failure(reader(md5("something else"), {dp})),
              "cloud distribution point: Content differs from the hash Jamf Pro records for this package\n"
              "distribution point DP1: Content differs from the hash Jamf Pro records for this package");
    EXPECT_EQ(contents(destination), "old");

    // The cloud's copy is wrong, the distribution point's right.
    packages.addDownloadFault(std::string(testing::FakePackageRoutes::kStoragePath) + "App%201.0.pkg",
                              testing::DownloadFault::wrongBytes(-1));
    fetch(reader(md5(fileBytes()), {dp}));
    EXPECT_EQ(contents(destination), fileBytes());
}

TEST_F(PackageDownloadTest, ALeftoverPartialFileIsNotResumed) {
    packages.putOnCloud({kFile});
    // A partial file of 1,000 'z' bytes with the plain ".part" name, placed where a resumed
    // download would append to it.
    const fs::path leftover = destination.parent_path() / (std::string(".") + kFile + ".part");
    put(leftover, std::string(1000, 'z'));
    // The result must equal the exact package bytes, so none of the leftover's bytes were kept.
    // The leftover itself may stay.
    fetch(reader(md5(fileBytes())));
    EXPECT_EQ(contents(destination), fileBytes());
    for (const auto& name : names(destination.parent_path())) {
        EXPECT_TRUE(name == kFile || fs::path(name) == leftover.filename()) << name;
    }
}

// A fetched file is durable. A killed fetch leaves its partial file; the next fetch of that name removes
// it once a day old, and leaves younger ones and other names alone.
TEST_F(PackageDownloadTest, AFetchIsDurableAndRemovesPartialFilesOfKilledFetchesOnceADayOld) {
    packages.putOnCloud({kFile});
    const fs::path folder = destination.parent_path();
    // Writes a small file and sets both its access and modification times to `age` hours ago with
    // utimensat.
    const auto partial = [&](const std::string& name, std::chrono::hours age) {
        const fs::path file = folder / name;
        put(file, "partial");
        const auto when = std::chrono::system_clock::now() - age;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        return file.filename().string();
    };
    // At 25 hours this one is past a day old and carries this file's name. It is the only one the
    // test expects fetch to remove.
    const std::string old = partial(std::string(".") + kFile + ".0123abcd.part", std::chrono::hours(25));
    const std::string young = partial(std::string(".") + kFile + ".89abcdef.part", std::chrono::hours(23));
    const std::string otherName = partial(".other.pkg.0123abcd.part", std::chrono::hours(48));
    // Older than a day too, but its middle part is "mine", and the test expects it kept.
    const std::string notOurs = partial(std::string(".") + kFile + ".mine.part", std::chrono::hours(48));
    const BackupReader backup = reader(md5(fileBytes()));
    // The spy records the paths fsynced between start and stop, in order.
    velto::testing::FsyncSpy::instance().start();
    fetch(backup);
    const std::vector<std::string> synced = velto::testing::FsyncSpy::instance().stop();
    EXPECT_EQ(contents(destination), fileBytes());
    // The fetched file on disk before its rename, the folder after it.
    ASSERT_GE(synced.size(), 2u);
    // The second-to-last fsync is the fetched temporary file, named after the package. The last is
    // the destination folder, compared through its canonical path.
    const std::string& file = synced[synced.size() - 2];
    EXPECT_TRUE(fs::path(file).filename().string().starts_with(std::string(".") + kFile + ".")) << file;
    EXPECT_EQ(fs::path(synced.back()), fs::canonical(folder));
    const auto left = names(folder);
    const std::set<std::string> present(left.begin(), left.end());
    EXPECT_FALSE(present.contains(old));
    for (const std::string& kept : {young, otherName, notOurs}) EXPECT_TRUE(present.contains(kept)) << kept;
}

TEST_F(PackageDownloadTest, CancellationLeavesTheDestinationUntouched) {
    // The cloud has no copy of the file, so the fetch moves on to the distribution point.
    const std::string dp = packages.addDistributionPoint("dp1");
    put(destination, "old");
    std::stop_source stop;
    // The cloud fails first; the distribution point is cancelled mid-file.
    EXPECT_THROW(fetch(reader(md5(fileBytes()), {dp}), std::nullopt, stop.get_token(),
                       [&](std::int64_t) { stop.request_stop(); }),
                 orlim::Cancelled);
    EXPECT_EQ(contents(destination), "old");
    // Neither the destination nor any partial file is changed or left behind by the cancelled
    // download.
    EXPECT_EQ(names(destination.parent_path()), (std::vector<std::string>{kFile}));
}

TEST_F(PackageDownloadTest, AFileThatTakesThePartialFilesNameIsNeverDelivered) {
    // No hash recorded, so nothing but the fetch itself can tell its bytes.
    packages.putOnCloud({kFile});
    put(destination, "old");
    const std::string planted(300'000, 'P');
    const fs::path folder = destination.parent_path();
    // The download's request waits while another file takes the partial
    // file's name.
    server.addFault("GET", std::string(testing::FakePackageRoutes::kStoragePath) + "App%201.0.pkg",
                    testing::Fault::held());
    const BackupReader backup = reader(std::nullopt);
    std::optional<FileHasher::Digests> digests;
    std::string refused;
    std::thread fetching([&] {
        try {
            digests = fetch(backup);
        } catch (const DownloadError& error) {
            refused = error.what();
        }
    });
    // Once the request is held, the partial file for this fetch is expected to exist in the
    // folder.
    EXPECT_TRUE(server.waitUntilHeld(1));
    // Each partial file for this package is replaced, through a rename, by a file of 300,000 'P'
    // bytes, the same size as the real content.
    for (const std::string& name : names(folder)) {
        if (!name.starts_with(std::string(".") + kFile + ".") || !name.ends_with(".part")) continue;
        put(folder / "planted", planted);
        fs::rename(folder / "planted", folder / name);
    }
    server.releaseHeld();
    fetching.join();
    EXPECT_TRUE(server.waitIdle());

    // Either outcome passes, refusal or delivery of the real bytes, but the planted bytes must
    // never reach the destination.
    EXPECT_TRUE(contents(destination) != planted);
    if (digests) {
        EXPECT_TRUE(contents(destination) == fileBytes());
        EXPECT_EQ(digests->md5, md5(fileBytes()));
    } else {
        EXPECT_FALSE(refused.empty());
    }
}

// Two fetches race to the same destination from one reader. Neither may throw, the final file must
// be intact, and no partial file may remain.
TEST_F(PackageDownloadTest, TwoFetchesToOneDestinationLeaveOneIntactFile) {
    packages.putOnCloud({kFile});
    const BackupReader shared = reader(md5(fileBytes()));
    std::exception_ptr otherError;
    std::thread other([&] {
        try {
            fetch(shared);
        } catch (...) {
            otherError = std::current_exception();
        }
    });
    fetch(shared);
    other.join();
    EXPECT_FALSE(otherError);
    EXPECT_EQ(contents(destination), fileBytes());
    EXPECT_EQ(names(destination.parent_path()), (std::vector<std::string>{kFile}));
}

}  // namespace
}  // namespace velto
