/*
 * Runs FileSection end to end on the PackageRunFixture, which provides a local server, a package
 * library with cloud storage and distribution points, run and parent indexes, stored files, events
 * and an audit log. Each test writes the indexes the section reads ("packages", "jcdsFiles",
 * "distributionPoints" and, for reuse, a parent "packageFiles") and sets options. It then runs the
 * section through a SectionRunner and checks items, errors, BytesExpected events, server requests
 * and download audit entries. Together they cover target order, merging of sizes and hashes,
 * source order, reuse from a parent and simulation.
 */
#include "engine/file_section.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <utility>

#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

#include "engine/package_run_fixture.hpp"
#include "engine/section_runner.hpp"

namespace velto {
namespace {

namespace fs = std::filesystem;
using orlim::Json;
using testing::DownloadFault;
using testing::TempDir;

using testing::md5Hex;
using testing::sha256Hex;

class FileSectionTest : public testing::PackageRunFixture {
protected:
    // A fresh section and runner are built on each call, so a second run in the same test reads
    // the indexes and options as they stand then.
    SectionResult runSection(std::stop_token stop = {}) {
        FileSection files = section();
        SectionRunner runner(files.definition, files.context);
        return files.run(runner, stop);
    }

    // Package records, a cloud list and one distribution point:
    //   "b.pkg"  two records, on the cloud list too
    //   "a.pkg"  one record with a SHA_512, only on the point
    //   "z.pkg", "c.pkg"  only on the cloud list
    void writeLibrary() {
        for (const auto& [name, size, seed] : {std::tuple{"a.pkg", 3000, 1}, {"b.pkg", 2000, 2},
                                               {"c.pkg", 1000, 3}, {"z.pkg", 500, 4}}) {
            packages.addFile(name, size, seed);
        }
        packages.putOnCloud({"b.pkg", "c.pkg", "z.pkg"});
        // Two records name "b.pkg": the first gives its size as the text "1999" and an MD5, and
        // the second gives 2000 and no hash. The fourth record has an empty file name and yields
        // no item, so the four records give three package files.
        writeRunIndex("packages",
                      {packageRecord("1", {{"packageName", "Beta"}, {"fileName", "b.pkg"}, {"size", "1999"},
                                           {"hashType", "MD5"}, {"hashValue", md5Hex(packages.content("b.pkg"))}}),
                       packageRecord("2", {{"packageName", "Alpha"}, {"fileName", "a.pkg"}, {"size", 3000},
                                           {"hashType", "SHA_512"},
                                           {"hashValue", orlim::toHex(orlim::sha512(packages.content("a.pkg")))}}),
                       packageRecord("3", {{"packageName", "Beta 2"}, {"fileName", "b.pkg"}, {"size", 2000}}),
                       packageRecord("4", {{"packageName", "No file"}, {"fileName", ""}})});
        // The cloud list gives "z.pkg" an uppercase md5 that does not match its content and
        // "c.pkg" its true md5 with a length as text. It gives "b.pkg" a length and md5 that the
        // package records override.
        writeRunIndex("jcdsFiles", {cloudRecord({{"fileName", "z.pkg"}, {"length", 500}, {"md5", "ZZ"}}),
                                    cloudRecord({{"fileName", "c.pkg"}, {"length", "1000"},
                                                 {"md5", md5Hex(packages.content("c.pkg"))}}),
                                    cloudRecord({{"fileName", "b.pkg"}, {"length", 7}, {"md5", "ignored"}})});
        writeRunIndex("distributionPoints", {distributionPoint("1", "Main", packages.addDistributionPoint("/dp"))});
    }

    std::vector<std::string> ids(const SectionResult& result) const {
        std::vector<std::string> out;
        for (const auto& item : result.items) out.push_back(item.id);
        return out;
    }
    std::vector<std::int64_t> expectedEvents() const {
        std::vector<std::int64_t> out;
        for (const auto& event : events()) {
            if (const auto* e = event.as<BackupEvent::BytesExpected>()) out.push_back(e->bytes);
        }
        return out;
    }
};

TEST_F(FileSectionTest, DownloadsOffListsEveryTargetInOrderWithoutEvents) {
    options.downloadFiles = false;
    writeLibrary();
    const SectionResult result = runSection();

    // Each source kind appears once as an address pattern, even though nothing was downloaded.
    EXPECT_EQ(result.sources, (std::map<std::string, std::string>{
                                  {"jcds", "api/v1/jcds/files/{fileName}"},
                                  {"http", "<dp http_url>/Packages/{fileName}"}}));
    // Package files as met, then the cloud-only ones in code point order.
    ASSERT_EQ(ids(result), (std::vector<std::string>{"b.pkg", "a.pkg", "c.pkg", "z.pkg"}));
    const IndexItem& b = result.items[0];
    EXPECT_EQ(b.name, "Beta");  // the first package name only
    EXPECT_TRUE(b.objects.empty());
    EXPECT_EQ(b.change, IndexItem::Change::new_);
    ASSERT_TRUE(b.file);
    EXPECT_EQ(b.file->status, FileRef::Status::skipped);
    EXPECT_EQ(b.file->size, 2000);         // the last record that gives a size wins
    EXPECT_EQ(b.file->jamfHash, "MD5:" + md5Hex(packages.content("b.pkg")));  // the cloud md5 does not replace it
    EXPECT_EQ(b.file->sha256, std::nullopt);
    EXPECT_EQ(b.file->source, std::nullopt);
    EXPECT_EQ(b.file->message, std::nullopt);
    EXPECT_EQ(result.items[1].file->jamfHash,
              "SHA_512:" + orlim::toHex(orlim::sha512(packages.content("a.pkg"))));
    // "z.pkg" comes only from the cloud list, so it has no name, its size is the cloud length 500
    // and its hash is the lowered cloud md5.
    const IndexItem& z = result.items[3];
    EXPECT_EQ(z.name, std::nullopt);
    EXPECT_EQ(z.file->size, 500);
    EXPECT_EQ(z.file->jamfHash, "MD5:zz");
    EXPECT_TRUE(result.errors.empty());
    // With downloads off nothing is fetched, so not even a zero byte count is announced and the
    // server sees no request.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileSectionTest, SizesAreReadOnlyFromPlainDecimals) {
    options.downloadFiles = false;
    // Only a JSON number or text of plain decimal digits counts as a size; "1.2e3" and "1,200"
    // leave the size empty instead of giving 1200.
    writeRunIndex("packages", {packageRecord("1", {{"fileName", "number.pkg"}, {"size", 1200}}),
                               packageRecord("2", {{"fileName", "text.pkg"}, {"size", "1200"}}),
                               packageRecord("3", {{"fileName", "exponent.pkg"}, {"size", "1.2e3"}}),
                               packageRecord("4", {{"fileName", "grouped.pkg"}, {"size", "1,200"}})});
    const SectionResult result = runSection();
    ASSERT_EQ(result.items.size(), 4u);
    EXPECT_EQ(result.items[0].file->size, 1200);
    EXPECT_EQ(result.items[1].file->size, 1200);
    EXPECT_EQ(result.items[2].file->size, std::nullopt);
    EXPECT_EQ(result.items[3].file->size, std::nullopt);
    // Without a package name the item's name, then the file name, stands in.
    EXPECT_EQ(result.items[0].name, "number.pkg");
}

TEST_F(FileSectionTest, TheRunsIndexesAreReadOnlyAsRegularFilesInItsFolder) {
    options.downloadFiles = false;
    // Each case plants something that is not a regular file at the path where the run's "packages"
    // index is read.
    const fs::path packagesIndex = partialFolder() / "sections" / "packages.json";
    const std::pair<const char*, std::function<void()>> places[] = {
        {"a link to an index outside",
         [&] {
             writeIndex(dir / "outside", "packages", {packageRecord("1", {{"fileName", "planted.pkg"}})});
             fs::create_symlink(dir / "outside" / "packages.json", packagesIndex);
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(packagesIndex.c_str(), 0600), 0); }},
    };
    for (const auto& [name, plant] : places) {
        SCOPED_TRACE(name);
        // The partial folder is wiped before each case, which removes what the previous case
        // planted.
        fs::remove_all(partialFolder());
        fs::create_directories(packagesIndex.parent_path());
        plant();
        EXPECT_TRUE(runSection().items.empty());
    }
}

TEST_F(FileSectionTest, NothingToBackUpStillAnnouncesZeroBytes) {
    const SectionResult result = runSection();
    EXPECT_TRUE(result.items.empty());
    // Even with no targets, one BytesExpected event carrying 0 is raised.
    EXPECT_EQ(expectedEvents(), (std::vector<std::int64_t>{0}));
}

TEST_F(FileSectionTest, FetchesFromTheCloudForListedFilesAndThePointForTheRest) {
    writeLibrary();
    const SectionResult result = runSection();

    ASSERT_EQ(ids(result), (std::vector<std::string>{"b.pkg", "a.pkg", "c.pkg", "z.pkg"}));
    // With downloads on, both package names of "b.pkg" are joined with ", ".
    EXPECT_EQ(result.items[0].name, "Beta, Beta 2");
    EXPECT_EQ(result.items[0].file->source, "jcds");
    EXPECT_EQ(result.items[0].file->jamfHashVerified, true);
    EXPECT_EQ(result.items[1].file->source, "dp:Main");
    EXPECT_EQ(result.items[1].file->jamfHashVerified, true);
    EXPECT_EQ(result.items[2].file->source, "jcds");
    // "z.pkg" is still downloaded, but its mismatched cloud md5 leaves the hash unverified.
    EXPECT_EQ(result.items[3].file->jamfHashVerified, false);
    for (const auto& item : result.items) {
        EXPECT_EQ(item.file->status, FileRef::Status::downloaded) << item.id;
        // The recorded SHA-256 locates the stored file, whose bytes must equal the library
        // content.
        EXPECT_EQ(TempDir::read(storedFile(*item.file->sha256)), packages.content(item.id)) << item.id;
    }
    // One event announces the sum of all four sizes: 2000 + 3000 + 1000 + 500 = 6500.
    EXPECT_EQ(expectedEvents(), (std::vector<std::int64_t>{2000 + 3000 + 1000 + 500}));

    // "a.pkg" is not on the cloud list, so the cloud was not asked for it.
    EXPECT_TRUE(server.requests("GET", "/api/v1/jcds/files/a.pkg").empty());
    std::map<std::string, std::vector<std::string>> targets;
    for (const auto& entry : auditEntries(AuditEntry::Kind::download)) {
        // The detail starts with the file name up to the first space, which groups download
        // targets by file.
        targets[entry.detail->substr(0, entry.detail->find(' '))].push_back(entry.target);
    }
    EXPECT_EQ(targets["a.pkg"], (std::vector<std::string>{"127.0.0.1/dp/Packages/a.pkg"}));
    EXPECT_EQ(targets["b.pkg"], (std::vector<std::string>{"127.0.0.1/jcds-storage/b.pkg"}));
}

TEST_F(FileSectionTest, WithoutACloudListEveryFileTriesTheCloudFirstAndTheShareLast) {
    packages.addFile("a.pkg", 100, 1);
    packages.addFile("b.pkg", 200, 2);
    writeRunIndex("packages", {packageRecord("1", {{"fileName", "a.pkg"}, {"size", 100}}),
                               packageRecord("2", {{"fileName", "b.pkg"}, {"size", 200}})});
    // The point holds only "a.pkg", so asking it for "b.pkg" fails.
    const std::string dp = packages.addDistributionPoint("/dp", {"a.pkg"});
    writeRunIndex("distributionPoints", {distributionPoint("1", "Main", dp)});
    const fs::path share = dir / "share";
    dir.write("share/b.pkg", packages.content("b.pkg"));
    options.fileShareMountPath = share.string();

    const SectionResult result = runSection();
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].file->source, "dp:Main");
    EXPECT_EQ(result.items[1].file->source, "mount:" + (share / "b.pkg").string());

    std::vector<std::pair<std::string, std::string>> attempts;  // (file, target) in order per file
    for (const auto& entry : auditEntries(AuditEntry::Kind::download)) {
        // Every file name here has five characters, so the first five characters of the detail
        // name the file.
        attempts.emplace_back(entry.detail->substr(0, 5), entry.target + " " + entry.outcome);
    }
    std::vector<std::string> forB;
    for (const auto& [file, what] : attempts) {
        if (file == "b.pkg") forB.push_back(what);
    }
    // With no cloud list the cloud is still tried first and reports notFound, then the point
    // fails, and the mounted share, tried last, succeeds.
    EXPECT_EQ(forB, (std::vector<std::string>{"jcds notFound", "127.0.0.1/dp/Packages/b.pkg failed",
                                              "mount:" + (share / "b.pkg").string() + " ok"}));
}

TEST_F(FileSectionTest, MountedShareIsNeverAskedForANameThatIsAPath) {
    // Files that a name with "/" or dots would reach, were it taken as a path.
    dir.write("share/Packages/sub/x.pkg", "inside");
    dir.write("secret.pkg", "outside");
    options.fileShareMountPath = (dir / "share").string();
    // An empty cloud list and no distribution point leave the share as the only source.
    writeRunIndex("jcdsFiles", {});
    writeRunIndex("packages", {packageRecord("1", {{"fileName", "sub/x.pkg"}}),
                               packageRecord("2", {{"fileName", "../../secret.pkg"}}),
                               packageRecord("3", {{"fileName", ".."}})});
    const SectionResult result = runSection();
    ASSERT_EQ(result.items.size(), 3u);
    for (const auto& item : result.items) {
        // A name that holds "/" or equals ".." is marked unavailable before any source is asked,
        // so no download is audited.
        EXPECT_EQ(item.file->status, FileRef::Status::unavailable) << item.id;
    }
    EXPECT_TRUE(auditEntries(AuditEntry::Kind::download).empty());
}

TEST_F(FileSectionTest, UnchangedFilesOfTheParentAreReusedWithoutANetworkRequest) {
    writeLibrary();
    // Setting parentID makes the next run compare each target with the parent's "packageFiles"
    // index.
    parentID = kParentID;
    // A first backup stores every file ...
    const SectionResult first = runSection();
    ASSERT_EQ(first.items.size(), 4u);
    writeParentIndex("packageFiles", first.items);
    // ... but one of them has since gone from the store.
    const std::string gone = *first.items[2].file->sha256;
    // The parent still lists this file, but with its stored content gone it cannot be reused.
    fs::remove(storedFile(gone));
    server.clearRequests();
    // The audit log is closed before its file is deleted, so only the second run's entries are
    // read back.
    audit->close();
    fs::remove(dir / "audit" / "audit.jsonl");

    const SectionResult second = runSection();
    ASSERT_EQ(second.items.size(), 4u);
    for (std::size_t i : {0u, 1u, 3u}) {
        FileRef expected = *first.items[i].file;
        expected.status = FileRef::Status::reused;
        // A reused file keeps every field of the parent's record except the status, which becomes
        // reused.
        EXPECT_EQ(second.items[i].file, expected) << second.items[i].id;
    }
    EXPECT_EQ(second.items[2].file->status, FileRef::Status::downloaded);
    // The downloaded bytes are the same, so the file is stored again under the same SHA-256.
    EXPECT_EQ(*second.items[2].file->sha256, gone);
    // Only the missing file was asked for, and only its size is expected.
    EXPECT_EQ(expectedEvents().back(), 1000);
    const auto downloads = auditEntries(AuditEntry::Kind::download);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].detail->substr(0, 5), "c.pkg");
}

TEST_F(FileSectionTest, SimulationReusesWhatItCanAndCountsTheRest) {
    writeLibrary();
    parentID = kParentID;
    const SectionResult first = runSection();
    // The parent lists only "a.pkg", so the other three files count as new.
    writeParentIndex("packageFiles", {first.items[1]});  // only "a.pkg" can be reused
    server.clearRequests();
    simulationDirectory = dir / "simulation";

    FileSection files = section();
    SectionRunner runner(files.definition, files.context);
    const SectionResult result = files.run(runner, {});

    ASSERT_EQ(result.items.size(), 4u);
    EXPECT_EQ(result.items[1].file->status, FileRef::Status::reused);
    for (std::size_t i : {0u, 2u, 3u}) {
        const FileRef& file = *result.items[i].file;
        EXPECT_EQ(file.status, FileRef::Status::skipped);
        // In a simulation, nothing is fetched or stored for a file that cannot be reused, so it
        // gets no hash and no source.
        EXPECT_EQ(file.message, "Would be downloaded (simulation)");
        EXPECT_EQ(file.sha256, std::nullopt);
        EXPECT_EQ(file.source, std::nullopt);
    }
    EXPECT_EQ(result.items[0].name, "Beta, Beta 2");
    // Pending bytes count only what would be downloaded: 2000 + 1000 + 500 = 3500, leaving out the
    // reused 3000.
    EXPECT_EQ(files.context.pendingBytes->value(), 2000 + 1000 + 500);
    EXPECT_EQ(expectedEvents().back(), 2000 + 1000 + 500);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileSectionTest, FileThatNoSourceYieldsBecomesAnItemError) {
    packages.addFile("a.pkg", 100, 1);
    packages.addFile("b.pkg", 100, 2);
    writeRunIndex("jcdsFiles", {});
    writeRunIndex("packages", {packageRecord("1", {{"packageName", "A"}, {"fileName", "a.pkg"}}),
                               packageRecord("2", {{"packageName", "B"}, {"fileName", "b.pkg"}})});
    const std::string dp = packages.addDistributionPoint("/dp");
    writeRunIndex("distributionPoints", {distributionPoint("1", "Main", dp)});
    // The cloud list is empty and no share is set, so a 404 from the point leaves "a.pkg" with no
    // source.
    packages.addDownloadFault("/dp/Packages/a.pkg", DownloadFault::withStatus(404));

    const SectionResult result = runSection();
    // The failed file is left out of the items and reported once in errors, with its id, its
    // package name and the failing source's label before the message.
    ASSERT_EQ(ids(result), (std::vector<std::string>{"b.pkg"}));
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].id, "a.pkg");
    EXPECT_EQ(result.errors[0].name, "A");
    EXPECT_EQ(result.errors[0].message, "dp:Main: File not found on the distribution point (HTTP 404)");
}

TEST_F(FileSectionTest, ManyFilesComeBackInTargetOrder) {
    // Up to four downloads run at once, so files may finish in any order.
    options.maxConcurrentDownloads = 4;
    std::vector<IndexItem> records;
    for (int i = 0; i < 12; ++i) {
        // The names run from pkg100 down to pkg89, so record order differs from the names' sort
        // order.
        const std::string name = "pkg" + std::to_string(100 - i) + ".pkg";
        packages.addFile(name, 50000 + i * 1000, i);
        records.push_back(packageRecord(std::to_string(i), {{"fileName", name}}));
    }
    writeRunIndex("jcdsFiles", {});
    writeRunIndex("packages", records);
    writeRunIndex("distributionPoints", {distributionPoint("1", "Main", packages.addDistributionPoint("/dp"))});

    const SectionResult result = runSection();
    ASSERT_EQ(result.items.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        // Items follow record order, whatever order the downloads finished in.
        EXPECT_EQ(result.items[i].id, "pkg" + std::to_string(100 - i) + ".pkg");
        EXPECT_EQ(result.items[i].file->sha256, sha256Hex(packages.content(result.items[i].id)));
    }
}

}  // namespace
}  // namespace velto
