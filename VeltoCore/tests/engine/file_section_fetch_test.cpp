#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include <orlim/cancellation.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

#include "archive/file_call_hooks.hpp"
#include "archive/fsync_spy.hpp"
#include "engine/package_run_fixture.hpp"
#include "veltocore/requests/download_error.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using testing::DownloadFault;
using testing::FakePackageRoutes;
using testing::FakeResponse;
using testing::Fault;
using testing::TempDir;
using Source = FileSection::Source;

const std::string kName = "Office 365/x%.pkg";  // a "/" and a "%" that must stay inside one segment
const std::string kEncoded = "Office%20365%2Fx%25.pkg";
constexpr std::uint64_t kSize = 200000;

using testing::md5Hex;
using testing::sha256Hex;

// Runs once, on the thread that makes it, just before a call of a kind
// armed, once `skip` of them have passed: the link (or, where no link can be
// made, the rename) that puts a fetched file, already hashed, under its hash
// in the store.
std::mutex g_beforeAdoptionMutex;
std::vector<testing::WriteCall> g_adoptionCalls;
int g_adoptionSkip = 0;
std::function<void()> g_beforeAdoption;

void beforeAdoption(std::function<void()> action, std::vector<testing::WriteCall> calls = {testing::WriteCall::Linkat},
                    int skip = 0) {
    const std::lock_guard lock(g_beforeAdoptionMutex);
    g_beforeAdoption = std::move(action);
    g_adoptionCalls = std::move(calls);
    g_adoptionSkip = skip;
}

// While set, this program is killed at its next write, link, rename or
// unlink: a crash test's child.
std::atomic<bool> g_killAtNextStep{false};

void killIfArmed() {
    if (g_killAtNextStep.load()) ::raise(SIGKILL);
}

const bool kAdoptionObserved = testing::addWriteObserver([](testing::WriteCall call) {
    killIfArmed();
    if (call != testing::WriteCall::Linkat && call != testing::WriteCall::Renameat2) return;
    std::function<void()> action;
    {
        const std::lock_guard lock(g_beforeAdoptionMutex);
        if (!g_beforeAdoption ||
            std::find(g_adoptionCalls.begin(), g_adoptionCalls.end(), call) == g_adoptionCalls.end()) {
            return;
        }
        if (g_adoptionSkip > 0) {
            --g_adoptionSkip;
            return;
        }
        action = std::exchange(g_beforeAdoption, {});
    }
    action();
});

const bool kStepsObserved = testing::addFileCallObserver([](testing::FileCall call, int, const char*) {
    if (call != testing::FileCall::Fsync && call != testing::FileCall::Syncfs) killIfArmed();
});

// Links refused as the test says, until the end of the scope.
struct RefusedLinks {
    explicit RefusedLinks(testing::LinkRefusal refusal) { testing::setLinkRefusal(refusal); }
    ~RefusedLinks() { testing::setLinkRefusal(testing::LinkRefusal::none); }
    RefusedLinks(const RefusedLinks&) = delete;
    RefusedLinks& operator=(const RefusedLinks&) = delete;
};

// Bytes no server sent: "PLANTED!" over and over.
std::string plantedBytes(std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += "PLANTED!";
    bytes.resize(size);
    return bytes;
}

class FileSectionFetchTest : public testing::PackageRunFixture {
protected:
    std::string dp1;
    std::string dp2;

    void SetUp() override {
        PackageRunFixture::SetUp();
        packages.addFile(kName, kSize, 11);
        dp1 = packages.addDistributionPoint("/dp1");
        dp2 = packages.addDistributionPoint("/dp2");
    }

    std::string content() const { return packages.content(kName); }

    FileSection::Target target(std::optional<std::string> hashType = "MD5") const {
        FileSection::Target t;
        t.fileName = kName;
        t.packageNames = {"Office"};
        t.hashType = std::move(hashType);
        if (t.hashType) t.hashValue = md5Hex(content());
        t.size = static_cast<std::int64_t>(kSize);
        return t;
    }
    static ListEntry entry() { return ListEntry{kName, "Office", std::nullopt, std::nullopt}; }

    std::vector<std::optional<std::string>> ranges(const std::string& path) const {
        std::vector<std::optional<std::string>> asked;
        for (const auto& request : server.requests("GET", path)) asked.push_back(request.header("Range"));
        return asked;
    }
    static std::string dpPath(const std::string& dp) { return "/" + dp + "/Packages/" + kEncoded; }

    fs::path partial() const { return FileSection::partialFile(store(), kName); }

    // The first `n` bytes of another version of the file, left by an earlier run.
    void leaveStalePartial(std::size_t n) const {
        const std::string stale = FakePackageRoutes::generatedBytes(99, 0, n);
        fs::create_directories(partial().parent_path());
        std::ofstream(partial(), std::ios::binary) << stale;
    }

    static std::int64_t sum(const std::vector<std::int64_t>& deltas) {
        return std::accumulate(deltas.begin(), deltas.end(), std::int64_t{0});
    }
};

TEST_F(FileSectionFetchTest, EmptySourceListIsUnavailableAndTouchesNothing) {
    auto t = target();
    t.size.reset();
    const IndexItem item = section().fetchForTesting(t, entry(), {}, {});
    ASSERT_TRUE(item.file);
    EXPECT_EQ(item.id, kName);
    EXPECT_EQ(item.name, "Office");
    EXPECT_EQ(item.file->status, FileRef::Status::unavailable);
    EXPECT_EQ(item.file->size, std::nullopt);
    EXPECT_EQ(item.file->sha256, std::nullopt);
    EXPECT_EQ(item.file->source, std::nullopt);
    EXPECT_EQ(item.file->jamfHash, t.jamfHash());
    EXPECT_EQ(item.file->message, FileSection::kUnavailableMessage);
    EXPECT_TRUE(auditEntries(AuditEntry::Kind::download).empty());
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(fs::exists(partial().parent_path()));
}

TEST_F(FileSectionFetchTest, PartialFileIsNamedByTheFileNameInTheOverlay) {
    const auto name = FileSection::partialFile(store(), kName);
    EXPECT_EQ(name, instance / "store" / "downloads" / (sha256Hex(kName) + ".part"));
    overlay = dir / "staging";
    EXPECT_EQ(FileSection::partialFile(store(), kName),
              dir / "staging" / "store" / "downloads" / (sha256Hex(kName) + ".part"));

    // Downloaded into the overlay, adopted into the instance folder.
    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
    ASSERT_EQ(item.file->status, FileRef::Status::downloaded);
    EXPECT_EQ(TempDir::read(storedFile(*item.file->sha256)), content());
    EXPECT_FALSE(fs::exists(FileSection::partialFile(store(), kName)));
    EXPECT_FALSE(fs::exists(dir / "staging" / "store" / "files"));
}

TEST_F(FileSectionFetchTest, CloudDownloadUsesASignedURLThatNeverReachesTheLogs) {
    packages.putOnCloud({kName});
    // One refused download on the storage URL forces a retry notice.
    server.addFault("GET", std::string(FakePackageRoutes::kStoragePath) + kEncoded, Fault::withStatus(503));
    FileSection s = section();

    const IndexItem item = s.fetchForTesting(target(), entry(), {Source::jcds(), Source::http("One", dp1)}, {});

    ASSERT_TRUE(item.file);
    const FileRef& file = *item.file;
    EXPECT_EQ(file.status, FileRef::Status::downloaded);
    EXPECT_EQ(file.source, "jcds");
    EXPECT_EQ(file.sha256, sha256Hex(content()));
    EXPECT_EQ(file.size, static_cast<std::int64_t>(kSize));
    EXPECT_EQ(file.jamfHash, "MD5:" + md5Hex(content()));
    EXPECT_EQ(file.jamfHashVerified, true);
    EXPECT_EQ(file.message, std::nullopt);
    EXPECT_EQ(TempDir::read(storedFile(*file.sha256)), content());
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_TRUE(server.requests("GET", dpPath("dp1")).empty());

    // Every retry of the download asked for a fresh address.
    EXPECT_EQ(packages.cloudURLs().size(), 2u);
    const auto requests = auditEntries(AuditEntry::Kind::request);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "api/v1/jcds/files/" + kEncoded);

    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].method, "GET");
    EXPECT_EQ(downloads[0].target, "127.0.0.1/jcds-storage/" + kEncoded);
    EXPECT_EQ(downloads[0].status, 200);
    EXPECT_EQ(downloads[0].outcome, "ok");
    EXPECT_EQ(downloads[0].bytes, static_cast<std::int64_t>(kSize));
    EXPECT_EQ(downloads[0].detail, kName + " \u00B7 hash verified");

    EXPECT_EQ(sum(transferred()), static_cast<std::int64_t>(kSize));
    EXPECT_EQ(s.context.bytes->value(), static_cast<std::int64_t>(kSize));

    const std::string log = TempDir::read(dir / "audit" / "audit.jsonl");
    EXPECT_EQ(log.find("Signature"), std::string::npos);
    const auto notices = testing::downloadNotices().take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].find("Signature"), std::string::npos);
    EXPECT_EQ(notices[0].find("127.0.0.1"), std::string::npos);
}

struct BadCloudReply {
    const char* name;
    FakeResponse reply;
};

void PrintTo(const BadCloudReply& reply, std::ostream* out) {
    *out << reply.name;
}

class FileSectionCloudReplyTest : public FileSectionFetchTest, public ::testing::WithParamInterface<BadCloudReply> {};

TEST_P(FileSectionCloudReplyTest, ReplyWithoutAUsableURLFallsThroughToTheNextSource) {
    packages.putOnCloud({kName});
    packages.setCloudReply(kName, GetParam().reply);
    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::jcds(), Source::http("One", dp1)}, {});

    EXPECT_EQ(item.file->status, FileRef::Status::downloaded);
    EXPECT_EQ(item.file->source, "dp:One");
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].target, "jcds");
    EXPECT_EQ(downloads[0].status, std::nullopt);
    EXPECT_EQ(downloads[0].outcome, "failed");
    EXPECT_EQ(downloads[0].detail, kName + " \u00B7 JCDS returned no download URL");
    EXPECT_EQ(downloads[1].target, "127.0.0.1/dp1/Packages/" + kEncoded);
    // Nothing was requested from an address the server named.
    EXPECT_TRUE(server.requests("GET", "/elsewhere").empty());
}

FakeResponse cloudJson(std::string body) {
    return FakeResponse::json(std::move(body));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FileSectionCloudReplyTest,
    ::testing::Values(BadCloudReply{"NotJson", FakeResponse::text("<html/>")},
                      BadCloudReply{"NoUri", cloudJson(R"({"url":"http://127.0.0.1/x"})")},
                      BadCloudReply{"UriIsNumber", cloudJson(R"({"uri":42})")},
                      BadCloudReply{"UriIsNull", cloudJson(R"({"uri":null})")},
                      BadCloudReply{"BareString", cloudJson(R"("http://127.0.0.1/elsewhere")")},
                      BadCloudReply{"FileScheme", cloudJson(R"({"uri":"file:///etc/passwd"})")},
                      BadCloudReply{"FtpScheme", cloudJson(R"({"uri":"ftp://127.0.0.1/elsewhere"})")},
                      BadCloudReply{"Relative", cloudJson(R"({"uri":"/elsewhere"})")},
                      BadCloudReply{"NoHost", cloudJson(R"({"uri":"http:///elsewhere"})")},
                      BadCloudReply{"Whitespace", cloudJson(R"({"uri":"http://127.0.0.1/else where"})")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSectionFetchTest, HashMismatchIsStoredAndNoFurtherSourceIsTried) {
    auto t = target();
    t.hashValue = std::string(32, '0');
    const IndexItem item =
        section().fetchForTesting(t, entry(), {Source::http("One", dp1), Source::http("Two", dp2)}, {});
    EXPECT_EQ(item.file->status, FileRef::Status::downloaded);
    EXPECT_EQ(item.file->jamfHashVerified, false);
    EXPECT_EQ(item.file->message, FileSection::kHashDiffersMessage);
    EXPECT_TRUE(fs::exists(storedFile(sha256Hex(content()))));
    EXPECT_TRUE(server.requests("GET", dpPath("dp2")).empty());
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].outcome, "ok");
    EXPECT_EQ(downloads[0].detail, kName + " \u00B7 hash differs from Jamf Pro");
    // Downloaded from zero, so the mismatch is the server's file, not a splice.
    EXPECT_EQ(ranges(dpPath("dp1")), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(FileSectionFetchTest, WithoutAKnownHashThereIsNoVerdict) {
    for (std::optional<std::string> type : {std::optional<std::string>(), std::optional<std::string>("sha-256")}) {
        auto t = target(type);
        if (type) t.hashValue = sha256Hex(content());
        const IndexItem item = section().fetchForTesting(t, entry(), {Source::http("One", dp1)}, {});
        EXPECT_EQ(item.file->jamfHashVerified, std::nullopt);
        EXPECT_EQ(item.file->message, std::nullopt);
    }
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].detail, kName);
    EXPECT_EQ(downloads[1].detail, kName);
}

TEST_F(FileSectionFetchTest, SplicedLeftoverIsFetchedAgainFromZero) {
    leaveStalePartial(1000);
    FileSection s = section();
    const IndexItem item = s.fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});

    EXPECT_EQ(item.file->jamfHashVerified, true);
    EXPECT_EQ(item.file->message, std::nullopt);
    EXPECT_EQ(TempDir::read(storedFile(*item.file->sha256)), content());
    EXPECT_EQ(ranges(dpPath("dp1")), (std::vector<std::optional<std::string>>{"bytes=1000-", std::nullopt}));
    // The thrown-away file is taken back out of the run's count, as when a
    // server restarts a resumed download.
    const auto deltas = transferred();
    EXPECT_EQ(std::count(deltas.begin(), deltas.end(), -static_cast<std::int64_t>(kSize)), 1);
    EXPECT_EQ(s.context.bytes->value(), static_cast<std::int64_t>(kSize - 1000));
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].detail, kName + " \u00B7 hash verified");
}

TEST_F(FileSectionFetchTest, SplicedLeftoverOfAChangedFileIsStoredWholeAsAMismatch) {
    leaveStalePartial(1000);
    auto t = target();
    t.hashValue = std::string(32, 'a');
    const IndexItem item = section().fetchForTesting(t, entry(), {Source::http("One", dp1)}, {});
    EXPECT_EQ(item.file->jamfHashVerified, false);
    EXPECT_EQ(item.file->sha256, sha256Hex(content()));
    EXPECT_EQ(ranges(dpPath("dp1")), (std::vector<std::optional<std::string>>{"bytes=1000-", std::nullopt}));
}

TEST_F(FileSectionFetchTest, WrongBytesAfterAResumeWithinOneFetchAreNotKept) {
    // The connection drops, and the rest comes from a server whose copy differs.
    packages.addDownloadFault(dpPath("dp1"), DownloadFault::droppedAfter(50000));
    packages.addDownloadFault(dpPath("dp1"), DownloadFault::wrongBytes());
    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
    EXPECT_EQ(item.file->jamfHashVerified, true);
    EXPECT_EQ(TempDir::read(storedFile(*item.file->sha256)), content());
    EXPECT_EQ(ranges(dpPath("dp1")),
              (std::vector<std::optional<std::string>>{std::nullopt, "bytes=50000-", std::nullopt}));
}

TEST_F(FileSectionFetchTest, WrongBytesFromTheStartAreStoredAsAMismatch) {
    packages.addDownloadFault(dpPath("dp1"), DownloadFault::wrongBytes());
    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
    EXPECT_EQ(item.file->jamfHashVerified, false);
    EXPECT_NE(item.file->sha256, sha256Hex(content()));
    EXPECT_EQ(ranges(dpPath("dp1")), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(FileSectionFetchTest, StagedDownloadIsAdoptedAcrossFileSystems) {
    // A staging folder in memory and the instance folder on disk, as a
    // local staging folder and a backup folder on a network share are.
    const fs::path shm = "/dev/shm";
    struct stat memory {}, disk {};
    if (::stat(shm.c_str(), &memory) != 0 || ::stat(dir.path().c_str(), &disk) != 0 || memory.st_dev == disk.st_dev) {
        GTEST_SKIP() << "needs /dev/shm on another file system than " << dir.path();
    }
    struct RemovedAtEnd {
        fs::path path;
        ~RemovedAtEnd() { fs::remove_all(path); }
    } staging{shm / ("velto-staging-" + std::to_string(::getpid()))};
    overlay = staging.path;
    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
    EXPECT_EQ(TempDir::read(storedFile(*item.file->sha256)), content());
    EXPECT_TRUE(fs::exists(staging.path / "store" / "downloads"));
    EXPECT_FALSE(fs::exists(FileSection::partialFile(store(), kName)));
}

TEST_F(FileSectionFetchTest, MountedShareIsCopiedAndReportedOnce) {
    const fs::path shared = dir.write("share/Packages/app.pkg", content());
    FileSection s = section();
    const IndexItem item = s.fetchForTesting(target(), entry(), {Source::mount(shared)}, {});
    EXPECT_EQ(item.file->source, "mount:" + shared.string());
    EXPECT_EQ(item.file->jamfHashVerified, true);
    EXPECT_EQ(transferred(), (std::vector<std::int64_t>{static_cast<std::int64_t>(kSize)}));
    EXPECT_TRUE(fs::exists(shared));
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].method, "COPY");
    EXPECT_EQ(downloads[0].target, "mount:" + shared.string());
    EXPECT_EQ(downloads[0].status, 200);
    EXPECT_EQ(downloads[0].outcome, "ok");
}

TEST_F(FileSectionFetchTest, ACopyFromTheShareIsOnTheDiskBeforeTheStoreAdoptsIt) {
    const fs::path shared = dir.write("share/Packages/app.pkg", content());
    FileSection s = section();
    fs::create_directories(partial().parent_path());
    const std::string partialPath = (fs::canonical(partial().parent_path()) / partial().filename()).string();

    testing::FsyncSpy::instance().start();
    const IndexItem item = s.fetchForTesting(target(), entry(), {Source::mount(shared)}, {});
    const std::vector<std::string> flushed = testing::FsyncSpy::instance().stop();

    // Flushed under its partial name, so before the rename into the store.
    EXPECT_THAT(flushed, ::testing::Contains(partialPath));
    EXPECT_EQ(TempDir::read(storedFile(*item.file->sha256)), content());
}

TEST_F(FileSectionFetchTest, FailedSourceLeavesNothingForTheNext) {
    // The first point sends part of the file, then loses it.
    packages.addDownloadFault(dpPath("dp1"), DownloadFault::droppedAfter(1000));
    packages.addDownloadFault(dpPath("dp1"), DownloadFault::withStatus(404, -1));

    FileSection s = section();
    const IndexItem item =
        s.fetchForTesting(target(), entry(), {Source::http("One", dp1), Source::http("Two", dp2)}, {});
    EXPECT_EQ(item.file->source, "dp:Two");
    EXPECT_EQ(ranges(dpPath("dp2")), (std::vector<std::optional<std::string>>{std::nullopt}));

    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].status, 404);
    EXPECT_EQ(downloads[0].outcome, "failed");
    EXPECT_EQ(downloads[0].detail, kName + " \u00B7 File not found on the distribution point (HTTP 404)");
    EXPECT_EQ(downloads[1].outcome, "ok");
}

TEST_F(FileSectionFetchTest, EverySourceFailingNamesEachAndKeepsTheLastPartial) {
    packages.putOnCloud({kName});
    packages.setCloudReply(kName, FakeResponse::json("{}"));
    server.addFault("GET", dpPath("dp1"), Fault::withStatus(500, -1));
    packages.addDownloadFault(dpPath("dp2"), DownloadFault::droppedAfter(1000));
    packages.addDownloadFault(dpPath("dp2"), DownloadFault::withStatus(404, -1));
    const fs::path missing = dir / "share" / "gone.pkg";

    try {
        section().fetchForTesting(target(), entry(),
                                  {Source::jcds(), Source::http("One", dp1), Source::mount(missing),
                                   Source::http("Two", dp2)},
                                  {});
        FAIL() << "no error";
    } catch (const DownloadError& e) {
        EXPECT_EQ(e.kind(), DownloadError::Kind::noSource);
        const std::string text = e.text();
        EXPECT_TRUE(text.starts_with("jcds: JCDS returned no download URL; dp:One: Download failed with HTTP 500; "
                                     "mount:" + missing.string() + ": "))
            << text;
        EXPECT_TRUE(text.ends_with("; dp:Two: File not found on the distribution point (HTTP 404)")) << text;
    }
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 4u);
    EXPECT_EQ(downloads[1].status, 500);
    EXPECT_EQ(downloads[1].outcome, "failed");
    EXPECT_EQ(downloads[2].method, "COPY");
    EXPECT_EQ(downloads[2].outcome, "failed");
    EXPECT_EQ(downloads[2].status, std::nullopt);
    // Three attempts at the failing point, as its policy allows.
    EXPECT_EQ(server.requests("GET", dpPath("dp1")).size(), 3u);
    EXPECT_EQ(FileDownloader::size(partial()), 1000);
}

TEST_F(FileSectionFetchTest, FailedAdoptionLeavesAnOkAndAFailureEntry) {
    // A folder where the stored file belongs. (A file in place of the
    // store's folder is refused instead, and ends the run.)
    const std::string sha = sha256Hex(content());
    dir.write("root/fake.example/store/files/" + sha.substr(0, 2) + "/" + sha + "/in-the-way", "in the way");
    try {
        section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
        FAIL() << "no error";
    } catch (const DownloadError& e) {
        EXPECT_TRUE(e.text().starts_with("dp:One: ")) << e.text();
    }
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[0].outcome, "ok");
    EXPECT_EQ(downloads[1].outcome, "failed");
    EXPECT_EQ(downloads[1].bytes, std::nullopt);
}

TEST_F(FileSectionFetchTest, CancellationEndsTheFetchAtTheFirstSource) {
    packages.putOnCloud({kName});
    std::stop_source stop;
    onEventHook = [&](const BackupEvent&) { stop.request_stop(); };
    FileSection s = section();
    EXPECT_THROW(s.fetchForTesting(target(), entry(), {Source::jcds(), Source::http("One", dp1), Source::http("Two", dp2)},
                                   stop.get_token()),
                 orlim::Cancelled);
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].outcome, "cancelled");
    EXPECT_TRUE(server.requests("GET", dpPath("dp1")).empty());
    EXPECT_TRUE(server.requests("GET", dpPath("dp2")).empty());
    // What arrived stays for the next run to resume.
    EXPECT_GT(FileDownloader::size(partial()), 0);
}

TEST_F(FileSectionFetchTest, ADownloadsFolderSwappedForALinkAfterItsCheckIsNotWrittenThrough) {
    // While the cloud service is asked for the address (after the downloads
    // folder was checked, before the partial file is opened), the folder is
    // moved aside and a link to a folder outside takes its place.
    const fs::path downloads = partial().parent_path();
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const std::string uri = dp1 + "/Packages/" + kEncoded;
    server.route("GET", std::string(FakePackageRoutes::kCloudPath) + kEncoded,
                 [downloads, outside, uri](const testing::RecordedRequest&) {
                     fs::rename(downloads, downloads.parent_path() / "moved-aside");
                     fs::create_symlink(outside, downloads);
                     return FakeResponse::json(orlim::Json{{"uri", uri}}.dump());
                 });
    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::jcds()}, {});
    ASSERT_EQ(server.requests("GET", dpPath("dp1")).size(), 1u);
    EXPECT_TRUE(fs::is_empty(outside));
    // Written, hashed and adopted in the folder that was checked, wherever it moved.
    EXPECT_EQ(item.file->jamfHashVerified, true);
    EXPECT_TRUE(TempDir::read(storedFile(*item.file->sha256)) == content());
    EXPECT_FALSE(fs::exists(downloads.parent_path() / "moved-aside" / partial().filename()));
}

struct SwapBeforeAdoption {
    const char* name;
    // Done in the moment before the file is put under its hash.
    std::function<void(const fs::path& partial, const fs::path& shard, const fs::path& outside,
                       const std::string& planted)>
        swap;
    // Whether failing the try is fine too (storing other bytes never is).
    bool mayRefuse = false;
    // Renames let pass first where no link can be made: the swap comes
    // before the hidden name is renamed into place, after it was checked.
    int renamesFirst = 0;
};

TEST_F(FileSectionFetchTest, ASwapBetweenDownloadAndAdoptionNeverStoresOtherBytesUnderTheHash) {
    const SwapBeforeAdoption swaps[] = {
        {"the downloads folder for a link to a folder outside",
         [](const fs::path& partial, const fs::path&, const fs::path& outside, const std::string& planted) {
             const fs::path downloads = partial.parent_path();
             std::ofstream(outside / partial.filename(), std::ios::binary) << planted;
             fs::rename(downloads, downloads.parent_path() / "moved-aside");
             fs::create_symlink(outside, downloads);
         }},
        {"the partial file for another file",
         [](const fs::path& partial, const fs::path&, const fs::path&, const std::string& planted) {
             const fs::path other = partial.parent_path() / "planted";
             std::ofstream(other, std::ios::binary) << planted;
             fs::rename(other, partial);
         }},
        {"the store's hidden copy for another file",
         [](const fs::path&, const fs::path& shard, const fs::path&, const std::string& planted) {
             std::error_code error;
             for (const auto& entry : fs::directory_iterator(shard, error)) {
                 if (entry.path().filename().string().front() != '.') continue;
                 const fs::path other = shard / "planted";
                 std::ofstream(other, std::ios::binary) << planted;
                 fs::rename(other, entry.path());
             }
         },
         true, 1},
    };
    // Linking the hashed descriptor in the store, as root and as a user
    // without the capability to link one (through /proc), and, where no
    // link can be made, a copy renamed into place.
    const std::pair<testing::LinkRefusal, testing::WriteCall> adoptions[] = {
        {testing::LinkRefusal::none, testing::WriteCall::Linkat},
        {testing::LinkRefusal::descriptors, testing::WriteCall::Linkat},
        {testing::LinkRefusal::all, testing::WriteCall::Renameat2},
    };
    const std::string planted = FakePackageRoutes::generatedBytes(99, 0, kSize);
    const fs::path outside = dir / "outside";
    const std::string sha = sha256Hex(content());
    const fs::path shard = storedFile(sha).parent_path();
    for (const auto& [refusal, call] : adoptions) {
        const RefusedLinks refused(refusal);
        for (const SwapBeforeAdoption& swap : swaps) {
            SCOPED_TRACE(std::string(swap.name) + ", links refused: " + std::to_string(static_cast<int>(refusal)));
            fs::remove_all(instance);
            fs::remove_all(outside);
            fs::create_directories(outside);
            beforeAdoption([&swap, partial = partial(), shard, outside, planted] {
                swap.swap(partial, shard, outside, planted);
            }, {call}, call == testing::WriteCall::Renameat2 ? swap.renamesFirst : 0);
            std::optional<IndexItem> item;
            try {
                item = section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
            } catch (const std::exception& error) {
                if (!swap.mayRefuse) ADD_FAILURE() << "refused: " << error.what();
            }
            beforeAdoption({});
            if (item) {
                EXPECT_EQ(item->file->sha256, sha);
                EXPECT_EQ(item->file->jamfHashVerified, true);
            }
            // Whatever is stored is stored under its own hash, and no copy is left.
            int stored = 0;
            for (const auto& file : fs::recursive_directory_iterator(instance / "store" / "files")) {
                if (file.is_directory()) continue;
                ++stored;
                EXPECT_EQ(sha256Hex(TempDir::read(file.path())), file.path().filename().string());
            }
            EXPECT_EQ(stored, item ? 1 : 0);
            for (const auto& file : fs::directory_iterator(outside)) EXPECT_EQ(TempDir::read(file.path()), planted);
        }
    }
}

TEST_F(FileSectionFetchTest, AKillDuringAdoptionNeverLeavesOtherBytesUnderTheHash) {
    // In a child: another file takes the partial file's name just before the
    // hashed file is put under its hash, and the child is killed at its next
    // step on the disk. The child is a new process that runs this test again
    // up to here, with a fake server of its own serving the same bytes, in
    // this test's instance folder: a fork of a process whose server threads
    // may be inside the allocator (AddressSanitizer's is not fork-safe) could
    // wait for ever.
    constexpr const char* kFolderOfTheParent = "VELTO_TEST_ADOPTION_KILL_FOLDER";
    const char* const temporary = std::getenv("TMPDIR");
    const std::optional<std::string> temporaryBefore = temporary ? std::optional<std::string>(temporary) : std::nullopt;
    if (const char* folder = std::getenv(kFolderOfTheParent)) {
        instance = folder;
    } else {
        ASSERT_EQ(::setenv(kFolderOfTheParent, instance.c_str(), 1), 0);
        // The child's own temporary folder goes with this one's.
        fs::create_directories(dir / "child");
        ASSERT_EQ(::setenv("TMPDIR", (dir / "child").c_str(), 1), 0);
    }
    const std::string planted = FakePackageRoutes::generatedBytes(99, 0, kSize);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const fs::path partialFile = partial();
            beforeAdoption([partialFile, planted] {
                const fs::path other = partialFile.parent_path() / "planted";
                std::ofstream(other, std::ios::binary) << planted;
                fs::rename(other, partialFile);
                g_killAtNextStep = true;
            }, {testing::WriteCall::Linkat, testing::WriteCall::Renameat2});
            try {
                section().fetchForTesting(target(std::nullopt), entry(), {Source::http("One", dp1)}, {});
            } catch (...) {
                std::_Exit(2);
            }
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    ::unsetenv(kFolderOfTheParent);
    if (temporaryBefore) {
        ::setenv("TMPDIR", temporaryBefore->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }

    // What the kill left is stored under its own hash, and the next fetch,
    // which Jamf Pro's hash checks, keeps it so.
    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
    EXPECT_EQ(item.file->jamfHashVerified, true);
    int stored = 0;
    for (const auto& file : fs::recursive_directory_iterator(instance / "store" / "files")) {
        if (!file.is_regular_file() || file.path().filename().string().front() == '.') continue;
        ++stored;
        EXPECT_EQ(sha256Hex(TempDir::read(file.path())), file.path().filename().string());
    }
    EXPECT_EQ(stored, 1);
}

// A part that nothing vouches for: no hash Jamf Pro records can tell its
// bytes from the package's. Planted before the fetch (whole, or the start of
// the file), or put in the partial file's place by name while the download
// runs.
struct PlantedPart {
    const char* name;
    std::size_t plantedBefore;  // bytes at the partial file's name before the fetch
    bool swappedDuring;         // a whole planted file takes the name mid-download
};

TEST_F(FileSectionFetchTest, APartNoRecordedHashVouchesForIsNeverStored) {
    const PlantedPart cases[] = {
        {"whole, before the fetch", kSize, false},
        {"the start of the file, before the fetch", 1000, false},
        {"swapped in during the download", 0, true},
    };
    const std::string planted = plantedBytes(kSize);
    const std::string sha = sha256Hex(content());
    for (const PlantedPart& planting : cases) {
        SCOPED_TRACE(planting.name);
        fs::remove_all(instance);
        server.clearRequests();
        if (planting.plantedBefore > 0) {
            fs::create_directories(partial().parent_path());
            std::ofstream(partial(), std::ios::binary) << planted.substr(0, planting.plantedBefore);
        }
        if (planting.swappedDuring) server.addFault("GET", dpPath("dp1"), Fault::held());

        FileSection s = section();
        std::optional<IndexItem> item;
        std::string refused;
        std::thread fetching([&] {
            try {
                item = s.fetchForTesting(target(std::nullopt), entry(), {Source::http("One", dp1)}, {});
            } catch (const std::exception& error) {
                refused = error.what();
            }
        });
        if (planting.swappedDuring) {
            // The partial file is open and its request on its way.
            EXPECT_TRUE(server.waitUntilHeld(1));
            const fs::path other = dir.write("root/fake.example/store/downloads/planted", planted);
            fs::rename(other, partial());
            server.releaseHeld();
        }
        fetching.join();
        EXPECT_TRUE(server.waitIdle());

        ASSERT_TRUE(item) << refused;
        EXPECT_EQ(item->file->status, FileRef::Status::downloaded);
        EXPECT_EQ(item->file->sha256, sha);
        EXPECT_EQ(item->file->jamfHashVerified, std::nullopt);
        EXPECT_TRUE(TempDir::read(storedFile(sha)) == content());
        for (const auto& file : fs::recursive_directory_iterator(instance / "store" / "files")) {
            if (file.is_regular_file()) {
                EXPECT_EQ(file.path(), storedFile(sha));
            }
        }
        // Downloaded whole, never resumed after bytes it did not write.
        EXPECT_EQ(ranges(dpPath("dp1")), (std::vector<std::optional<std::string>>{std::nullopt}));
    }
}

TEST_F(FileSectionFetchTest, APartTheRecordedHashVouchesForIsResumed) {
    fs::create_directories(partial().parent_path());
    std::ofstream(partial(), std::ios::binary) << content().substr(0, 1000);
    FileSection s = section();
    const IndexItem item = s.fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
    EXPECT_EQ(item.file->jamfHashVerified, true);
    EXPECT_TRUE(TempDir::read(storedFile(*item.file->sha256)) == content());
    EXPECT_EQ(ranges(dpPath("dp1")), (std::vector<std::optional<std::string>>{"bytes=1000-"}));
    EXPECT_EQ(s.context.bytes->value(), static_cast<std::int64_t>(kSize - 1000));
    EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(FileSectionFetchTest, APartThatIsAlsoAStoredFileIsNeverWrittenInto) {
    // As a kill between the adoption's link and the removal of the partial
    // file's name leaves it: one file under both names.
    const std::string older = content().substr(0, 1000);
    const fs::path stored = dir.write("root/fake.example/" + BackupFormat::filePath(sha256Hex(older)), older);
    fs::create_directories(partial().parent_path());
    fs::create_hard_link(stored, partial());

    const IndexItem item = section().fetchForTesting(target(), entry(), {Source::http("One", dp1)}, {});
    EXPECT_EQ(item.file->jamfHashVerified, true);
    EXPECT_TRUE(TempDir::read(storedFile(*item.file->sha256)) == content());
    EXPECT_EQ(TempDir::read(stored), older);
    EXPECT_EQ(ranges(dpPath("dp1")), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(FileSectionFetchTest, AFailedTrysPartialIsRemovedFromTheFolderItWasWrittenIn) {
    // While the first point answers "not found" (the partial file is open by
    // then), the downloads folder is moved aside and a link to a folder
    // outside, holding a file of the partial's name, takes its place.
    const fs::path downloads = partial().parent_path();
    const fs::path outside = dir / "outside";
    const fs::path theirs = dir.write("outside/" + partial().filename().string(), "not ours");
    server.route("GET", dpPath("dp1"), [downloads, outside](const testing::RecordedRequest&) {
        if (!fs::is_symlink(downloads)) {
            fs::rename(downloads, downloads.parent_path() / "moved-aside");
            fs::create_symlink(outside, downloads);
        }
        return FakeResponse::empty(404);
    }, false);
    try {
        section().fetchForTesting(target(), entry(), {Source::http("One", dp1), Source::http("Two", dp2)}, {});
    } catch (const std::exception&) {
        // The second point's try refuses the link; only what was removed matters here.
    }
    ASSERT_EQ(server.requests("GET", dpPath("dp1")).size(), 1u);
    EXPECT_EQ(TempDir::read(theirs), "not ours");
    EXPECT_FALSE(fs::exists(downloads.parent_path() / "moved-aside" / partial().filename()));
}

TEST_F(FileSectionFetchTest, DotNamesNeverBecomePathSegments) {
    for (const std::string name : {".", ".."}) {
        auto t = target(std::nullopt);
        t.fileName = name;
        try {
            section().fetchForTesting(t, ListEntry{name, std::nullopt, std::nullopt, std::nullopt},
                                      {Source::jcds(), Source::http("One", dp1)}, {});
            FAIL() << "no error for " << name;
        } catch (const DownloadError& e) {
            EXPECT_EQ(e.kind(), DownloadError::Kind::noSource);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace velto
