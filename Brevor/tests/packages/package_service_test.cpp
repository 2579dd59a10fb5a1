/*
 * Tests the JSON coding of package records and the package service against the fixture's fake
 * server. The JSON tests decode a captured server reply, show that a numeric "size" becomes a
 * string, show that empty optionals are left out on encode, and show that wrong types throw. The
 * service tests create records and upload files, then read what the fake's collections stored.
 * Several tests cover createAndUpload failing after its create: the error must carry the new
 * package's id and the underlying cause. Faults and routes set on the server before a call decide
 * how the server answers it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <orlim/cancellation.hpp>
#include <orlim/crypto/encoding.hpp>
#include <orlim/crypto/hasher.hpp>

#include "brevor/packages/package_json.hpp"
#include "brevor/packages/package_service.hpp"
#include "brevor/services/partially_applied_error.hpp"
#include "services/service_fixture.hpp"

namespace brevor::testing {
namespace {

// Parses the text, then decodes it through a reader. A parse error or a decode error reaches the
// caller unchanged.
Package decodePackage(const std::string& json) {
    return JsonCoding<Package>::decode(orlim::JsonReader(orlim::parseJson(json)));
}

// A package as the server returns it, "size" as a number, with a member the
// record does not model.
constexpr const char* kPackageReply = R"({
  "id": "42", "packageName": "Office", "fileName": "Office 16.pkg", "categoryId": "-1", "info": null,
  "notes": "", "priority": 10, "osRequirements": "", "fillUserTemplate": false, "fillExistingUsers": false,
  "swu": false, "rebootRequired": true, "selfHealNotify": false, "selfHealingAction": "nothing",
  "osInstall": false, "serialNumber": "", "parentPackageId": "-1", "basePath": "", "suppressUpdates": false,
  "ignoreConflicts": false, "suppressFromDock": false, "suppressEula": false, "suppressRegistration": false,
  "installLanguage": "en_US", "md5": null, "sha256": null, "sha3512": null, "hashType": "SHA_512",
  "hashValue": "abc", "size": 1234567, "osInstallerVersion": null, "manifest": null, "manifestFileName": null,
  "format": null, "cloudTransferStatus": "READY", "packageUri": "https://example/Office.pkg"
})";

// Sets only the name, the file name "<name>.pkg" and category "-1". Every other member keeps its
// default, so the result is the smallest record the tests create.
Package named(std::string name) {
    Package package;
    package.packageName = name;
    package.fileName = name + ".pkg";
    package.categoryId = "-1";
    return package;
}

TEST(PackageRecordJson, RoundTripsAServerReplyAndReadsANumericSize) {
    const Package package = decodePackage(kPackageReply);
    // The reply sends size as the number 1234567, and the record holds it as the string "1234567".
    EXPECT_EQ(package.size, "1234567");
    EXPECT_EQ(package.priority, 10);
    EXPECT_EQ(package.notes, "");
    EXPECT_FALSE(package.info);
    const orlim::Json encoded = JsonCoding<Package>::encode(package);
    EXPECT_EQ(encoded["size"], "1234567");
    // info was null in the reply, so it decodes as empty and the encoder omits the key instead of
    // writing null.
    EXPECT_FALSE(encoded.contains("info"));
    EXPECT_EQ(encoded["packageUri"], "https://example/Office.pkg");
    EXPECT_EQ(decodePackage(encoded.dump()), package);
    // A size sent as a string also decodes, so both the number form and the string form are
    // accepted.
    EXPECT_EQ(decodePackage(R"({"id":"1","packageName":"a","fileName":"a","categoryId":"1","priority":1,
        "fillUserTemplate":false,"rebootRequired":false,"osInstall":false,"suppressUpdates":false,
        "suppressFromDock":false,"suppressEula":false,"suppressRegistration":false,"size":"12"})")
                  .size,
              "12");
    // A record from named() encodes to twelve keys, which pins how many members the encoder writes
    // when all optionals are empty.
    EXPECT_EQ(JsonCoding<Package>::encode(named("x")).size(), 12u);
}

// Each pair replaces one member of the valid reply with a wrong type, or with null where a value
// is required. Each case must throw JsonError, and the key is streamed into the failure message to
// show which case broke.
TEST(PackageRecordJson, FailsOnStrictCases) {
    for (const auto& [key, value] : std::vector<std::pair<std::string, orlim::Json>>{
             {"suppressEula", nullptr}, {"priority", "10"}, {"rebootRequired", 1}, {"id", 42}, {"swu", "no"}}) {
        auto json = orlim::parseJson(kPackageReply);
        json[key] = value;
        EXPECT_THROW(decodePackage(json.dump()), orlim::JsonError) << key;
    }
}

class PackageServiceTest : public ServiceTest {
protected:
    // Built on the fixture's client, so every request the service sends goes to the fake server.
    PackageService service{client};

    // Writes the content in binary into the fixture's uploads directory and returns the path,
    // replacing any file with the same name.
    std::filesystem::path writeFile(const std::string& name, const std::string& content) {
        auto path = uploads.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(PackageServiceTest, UploadsAFileTheServerStoresWithItsHash) {
    const std::string id = service.create(named("Tool"));
    const std::string content(300000, 'p');
    std::vector<double> progress;
    const auto file = writeFile("My Tool 1.2.pkg", content);
    EXPECT_EQ(service.upload(id, file, [&](double f) { progress.push_back(f); }), id);
    auto upload = collections.upload(id);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->fileName, "My Tool 1.2.pkg");
    EXPECT_EQ(upload->length, content.size());
    // The fake records the stored length and SHA-256 hex, so matching both shows the body arrived
    // whole and unchanged.
    EXPECT_EQ(upload->sha256, orlim::toHex(orlim::sha256(content)));
    for (double f : progress) EXPECT_TRUE(f >= 0 && f <= 1);
}

TEST_F(PackageServiceTest, AMissingFileSendsNothing) {
    // The request log is cleared so that only requests made by the two calls below are counted.
    // Both calls must fail on the missing file before anything is sent, which leaves no package
    // record.
    server.clearRequests();
    EXPECT_THROW(service.upload("1", uploads.path() / "absent.pkg"), std::filesystem::filesystem_error);
    EXPECT_THROW(service.createAndUpload(named("Absent"), uploads.path() / "absent.pkg"),
                 std::filesystem::filesystem_error);
    EXPECT_TRUE(apiRequests().empty());
    EXPECT_EQ(collections.size(Kind::packages), 0u);
}

TEST_F(PackageServiceTest, AFailedUploadAfterTheCreateNamesTheCreatedPackage) {
    const auto file = writeFile("a.pkg", "bytes");
    // The collection starts empty and the fake's first id is "1", so the fault is placed on that
    // id's upload path before the create happens.
    const std::string next = "1";
    server.addFault("POST", "/api/v1/packages/" + next + "/upload", velto::testing::Fault::withStatus(500));
    try {
        service.createAndUpload(named("Half"), file);
        FAIL() << "no error";
    } catch (const PartiallyAppliedError& error) {
        EXPECT_EQ(error.objectId(), next);
        EXPECT_NE(std::string(error.what()).find("Package 1 was created"), std::string::npos) << error.what();
    }
    // The created record stays on the server, because nothing deletes it after the failed upload.
    EXPECT_TRUE(collections.object(Kind::packages, next));
    EXPECT_EQ(collections.size(Kind::packages), 1u);
    // The next call creates package 2, whose upload path has no fault, so the call succeeds and
    // the file is stored.
    EXPECT_EQ(service.createAndUpload(named("Whole"), file), "2");
    EXPECT_TRUE(collections.upload("2"));
}

TEST_F(PackageServiceTest, AnyFailureAfterTheCreateNamesTheCreatedPackage) {
    enum class Failure { apiError, fileGone, stopped };
    // The file's removal stays routed, so it comes last.
    for (Failure failure : {Failure::apiError, Failure::stopped, Failure::fileGone}) {
        SCOPED_TRACE(static_cast<int>(failure));
        const auto file = writeFile("a.pkg", "bytes");
        // Each pass creates exactly one record, so the next id is the current count plus one: 1,
        // 2, then 3.
        const std::string next = std::to_string(collections.size(Kind::packages) + 1);
        const std::string uploadPath = "/api/v1/packages/" + next + "/upload";
        if (failure == Failure::apiError) server.addFault("POST", uploadPath, velto::testing::Fault::withStatus(500));
        // A held fault keeps the upload pending until it is released, so the stop can be requested
        // while the upload is in flight.
        if (failure == Failure::stopped) server.addFault("POST", uploadPath, velto::testing::Fault::held());
        if (failure == Failure::fileGone) {
            // The file goes while the record is being made.
            server.route("POST", "/api/v1/packages", [this, file](const velto::testing::RecordedRequest& request) {
                std::filesystem::remove(file);
                // This route replaces the default create handler, so it must store the record
                // itself and answer 201 with the id.
                const std::string id = collections.add(Kind::packages, orlim::parseJson(request.body));
                return velto::testing::FakeResponse::json(orlim::Json{{"id", id}, {"href", "x/" + id}}.dump(), 201);
            });
        }
        std::stop_source stop;
        // The call runs on another thread so that this thread can wait for the held request and
        // then request the stop. The returned future yields the PartiallyAppliedError from the
        // failed call.
        auto upload = std::async(std::launch::async, [&] {
            return partiallyAppliedOf([&] { service.createAndUpload(named("Half " + next), file, nullptr, stop.get_token()); });
        });
        if (failure == Failure::stopped) {
            // Waits until one request is held before stopping, so the stop arrives during the
            // upload and not before it starts.
            ASSERT_TRUE(server.waitUntilHeld(1));
            stop.request_stop();
        }
        const PartiallyAppliedError error = upload.get();
        // The hold is lifted only after the error is in hand, so the cancellation, not the
        // server's reply, is what ended the call.
        server.releaseHeld();
        // The released upload goes on to the route on the fake's thread.
        ASSERT_TRUE(server.waitIdle());
        EXPECT_EQ(error.objectId(), next);
        EXPECT_NE(std::string(error.what()).find("Package " + next + " was created"), std::string::npos)
            << error.what();
        EXPECT_TRUE(collections.object(Kind::packages, next));
        ASSERT_TRUE(error.cause());
        switch (failure) {
            case Failure::apiError:
                EXPECT_EQ(causeOf(error).statusCode(), 500);
                EXPECT_FALSE(collections.upload(next));
                break;
            case Failure::fileGone:
                // The file was removed before the upload began, so reading it failed, and that
                // filesystem_error is kept as the cause.
                EXPECT_THROW(std::rethrow_exception(error.cause()), std::filesystem::filesystem_error);
                EXPECT_FALSE(collections.upload(next));
                break;
            case Failure::stopped: {
                EXPECT_THROW(std::rethrow_exception(error.cause()), orlim::Cancelled);
                EXPECT_EQ(std::string(error.what()), "Package " + next +
                                                         " was created, but uploading its file was cancelled; "
                                                         "Jamf Pro may already hold the file");
                // The body may have reached the server before the stop: then
                // it holds the whole file, never a part.
                if (auto stored = collections.upload(next)) {
                    EXPECT_EQ(stored->length, 5u);
                }
                break;
            }
        }
    }
    // Each of the three passes leaves its created record behind.
    EXPECT_EQ(collections.size(Kind::packages), 3u);
}

TEST_F(PackageServiceTest, SearchGetUpdateAndDelete) {
    const std::string id = collections.add(Kind::packages, orlim::parseJson(kPackageReply));
    collections.add(Kind::packages, JsonCoding<Package>::encode(named("office")));
    collections.add(Kind::packages, JsonCoding<Package>::encode(named("Office 2")));
    // Search matches the name exactly: "office" differs in case and "Office 2" has extra text, so
    // only the captured reply's record is returned.
    auto found = service.search("Office");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, id);
    EXPECT_EQ(lastRequest().queryValue("filter"), "packageName==\"Office\"");
    Package package = service.get(id);
    package.notes = std::nullopt;
    // With notes cleared, the updated record comes back without notes.
    EXPECT_FALSE(service.update(id, package).notes);
    // packageUri, which only the server sets, survives the update.
    EXPECT_EQ((*collections.object(Kind::packages, id))["packageUri"], "https://example/Office.pkg");
    service.remove(id);
    EXPECT_EQ(collections.size(Kind::packages), 2u);
}

}  // namespace
}  // namespace brevor::testing
