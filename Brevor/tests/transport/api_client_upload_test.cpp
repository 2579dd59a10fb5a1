/*
 * Tests uploadFile, which writes a multipart form body to a temporary file in the client's upload
 * folder, streams it to the server while reporting progress, decodes the reply, and removes the
 * file. The fixture routes a successful reply for package 7, checks the body byte for byte against
 * the expected layout, and lists the upload folder to prove that no temporary file survives a
 * success, a failing status, a decode failure, a dropped connection or a missing source. Further
 * tests cover escaping of part-header names, status and retry rules, and the private upload folder
 * with its default location.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>

#include "transport/client_fixture.hpp"
#include "transport/multipart_body_file.hpp"

namespace brevor {
namespace {

using velto::testing::Fault;
using velto::testing::FakeResponse;
using velto::testing::RecordedRequest;

// The reply record used by these uploads: a static type name, plus the id and href strings.
struct HrefResponse {
    static constexpr std::string_view kTypeName = "HrefResponse";
    std::string id;
    std::string href;
    // Reads both fields as strings, so a reply whose id is a number fails to decode.
    static HrefResponse fromJson(const orlim::JsonReader& r) { return {r.string("id"), r.string("href")}; }
};

class UploadTest : public testing::ClientTest {
protected:
    // Source files live apart from uploads, so leftovers() sees only the client's own temporary
    // files.
    velto::testing::TempDir sources;

    UploadTest() {
        // Every test starts with a successful JSON reply for package 7's upload path.
        server.route("POST", "/api/v1/packages/7/upload", FakeResponse::json(R"({"id":"7","href":"/api/v1/packages/7"})"));
    }

    std::vector<std::filesystem::path> leftovers() const {
        std::vector<std::filesystem::path> files;
        // Lists everything in the upload folder; an empty list means every temporary body was
        // removed.
        for (const auto& entry : std::filesystem::directory_iterator(uploads.path())) files.push_back(entry.path());
        return files;
    }

    RecordedRequest lastUpload() const {
        auto all = server.requests("POST", "/api/v1/packages/7/upload");
        EXPECT_FALSE(all.empty());
        // Records a failure without aborting when no upload was seen, and returns an empty request
        // so later checks fail instead of indexing an empty vector.
        return all.empty() ? RecordedRequest{} : all.back();
    }

    static std::string boundaryOf(const RecordedRequest& request) {
        std::smatch match;
        std::string type = request.header("Content-Type").value_or("");
        // Requires "Boundary-" followed by an upper-case hex 8-4-4-4-12 group, as the whole
        // Content-Type value after the multipart prefix.
        static const std::regex form("multipart/form-data; boundary=(Boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                     "[0-9A-F]{4}-[0-9A-F]{12})");
        EXPECT_TRUE(std::regex_match(type, match, form)) << type;
        // Returns an empty boundary when nothing matched, which makes the body comparison fail.
        return match.size() > 1 ? match[1].str() : std::string();
    }

    static std::string expectedBody(const std::string& boundary, const std::string& field, const std::string& file,
                                    const std::string& content) {
        // The exact layout: opening delimiter, disposition naming the field and file, octet-stream
        // type, blank line, the raw content, CRLF, then the closing delimiter with its trailing
        // "--".
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + file +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
    }
};

TEST_F(UploadTest, StreamsAByteExactBodyAndLeavesNoTemporaryFile) {
    // Larger than one copy chunk, and holding line breaks and text that looks
    // like a delimiter.
    std::string content = "\r\n--Boundary-\r\n--\r\n";
    // Because 31 is odd, i*31 mod 256 runs through all 256 byte values before repeating. For
    // example, i=1 gives 31 and i=9 gives 279&255 = 23.
    for (int i = 0; content.size() < 9 * 1024 * 1024; ++i) content += static_cast<char>((i * 31) & 0xFF);
    // Ends with text shaped like a closing delimiter, which must pass through as plain content.
    content += "\r\n--Boundary-00000000-0000-0000-0000-000000000000--\r\n";
    auto file = sources.write("Install Tool ü.pkg", content);

    std::vector<double> progress;
    std::vector<mode_t> modes;
    // The callback records each fraction and the permission bits of any temporary file present at
    // that moment.
    auto reply = client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file, [&](double fraction) {
        progress.push_back(fraction);
        for (const auto& f : leftovers()) {
            struct stat info {};
            if (::stat(f.c_str(), &info) == 0) modes.push_back(info.st_mode & 07777);
        }
    });
    EXPECT_EQ(reply.id, "7");
    EXPECT_EQ(reply.href, "/api/v1/packages/7");

    auto request = lastUpload();
    const auto boundary = boundaryOf(request);
    // EXPECT_TRUE on == avoids printing two bodies of over 9 MiB if they differ.
    EXPECT_TRUE(request.body == expectedBody(boundary, "file", "Install Tool ü.pkg", content));
    EXPECT_EQ(request.header("Authorization"), "Bearer fake-token-1");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // Content-Length matches the body exactly.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));

    ASSERT_FALSE(progress.empty());
    // Each reported fraction is strictly greater than the one before, the first is above zero, and
    // the last is exactly 1.0.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
    EXPECT_GT(progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    ASSERT_FALSE(modes.empty());
    // Every temporary file seen during the upload was readable and writable by its owner only.
    for (mode_t mode : modes) EXPECT_EQ(mode, 0600u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UploadTest, AnEmptyFileGivesTheHeadThenTheClosingDelimiter) {
    auto file = sources.write("empty.pkg", "");
    client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file);
    auto request = lastUpload();
    // An empty file still gives a whole part: the head, an empty content, CRLF, and the closing
    // delimiter.
    EXPECT_EQ(request.body, expectedBody(boundaryOf(request), "file", "empty.pkg", ""));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UploadTest, NamesCannotBreakOutOfThePartHeader) {
    // The file name holds a quote, CR and LF, and the field name holds a quote and LF, so both
    // would otherwise end the header line or the quoted value.
    auto file = sources.write("a\"b\r\nX-Evil: 1.pkg", "data");
    client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "fi\"le\n", file);
    auto request = lastUpload();
    // Quote, CR and LF are percent-encoded, while the colon and space are left as they are.
    EXPECT_EQ(request.body, expectedBody(boundaryOf(request), "fi%22le%0A", "a%22b%0D%0AX-Evil: 1.pkg", "data"));
    // escapeName leaves spaces and non-ASCII letters unchanged and encodes only the quote, CR and
    // LF.
    EXPECT_EQ(detail::MultipartBodyFile::escapeName("\"\r\n ü"), "%22%0D%0A ü");
}

TEST_F(UploadTest, AnyFailingStatusIsRequestFailedWithoutRenewalOrRetry) {
    auto file = sources.write("p.pkg", "data");
    server.addFault("POST", "/api/v1/packages/7/upload", Fault::withStatus(401, 1, "expired"));
    server.addFault("POST", "/api/v1/packages/7/upload", Fault::rateLimited("30"));
    // Unlike send, an upload answered with 401 is not renewed and repeated; the error carries the
    // body "expired".
    auto unauthorized = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    EXPECT_EQ(unauthorized, APIError::requestFailed(401, "expired"));
    auto limited = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    EXPECT_EQ(limited.errorCase(), APIError::Case::requestFailed);
    EXPECT_EQ(limited.statusCode(), 429);
    // One token request, so the 401 caused no renewal.
    EXPECT_EQ(server.tokenRequestCount(), 1u);
    // Two requests, one per call, so the 429 was not repeated either.
    EXPECT_EQ(server.requests("POST", "/api/v1/packages/7/upload").size(), 2u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UploadTest, AFailingReplyThatIsNotUtf8IsQuotedWithReplacements) {
    auto file = sources.write("p.pkg", "data");
    server.addFault("POST", "/api/v1/packages/7/upload", Fault::nonUtf8(409));
    auto error = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    EXPECT_EQ(error, APIError::requestFailed(409, "\uFFFD( not \uFFFD\uFFFD text"));
    EXPECT_STREQ(error.what(), "Jamf Pro API request failed (409): \uFFFD( not \uFFFD\uFFFD text");

    // The explicit length of 10 keeps the bytes after the embedded NUL. The MiB of spaces after
    // them forces the quote to be cut.
    server.addFault("POST", "/api/v1/packages/7/upload",
                    Fault::withStatus(409, 1, std::string("in\0use\x1B[0m", 10) + std::string(1024 * 1024, ' ')));
    error = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    // message() keeps the run of spaces as it was received.
    EXPECT_TRUE(error.message()->starts_with("in\uFFFDuse\uFFFD[0m   "));
    EXPECT_TRUE(error.message()->ends_with("\u2026"));
    EXPECT_LE(error.message()->size(), 256u * 1024u);
    // The description folds the run of spaces into one and ends with the ellipsis marking the cut.
    EXPECT_EQ(std::string(error.what()), "Jamf Pro API request failed (409): in\uFFFDuse\uFFFD[0m \u2026");
}

TEST_F(UploadTest, AReplyThatNeverEndsFailsAtTheLimitAndRemovesTheBody) {
    auto file = sources.write("p.pkg", "data");
    server.addFault("POST", "/api/v1/packages/7/upload", Fault::endlessBody(200, 2 * APIClient::kMaxReplyBytes));
    auto error = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    ASSERT_TRUE(server.waitIdle());
    // The error names the method and path, and the temporary body is still removed.
    EXPECT_EQ(error, APIError::decodingFailed("The reply is larger than 256 MiB, the most one reply may hold in "
                                              "memory: POST api/v1/packages/7/upload"))
        << error.what();
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UploadTest, ABodyThatDoesNotDecodeIsDecodingFailed) {
    server.route("POST", "/api/v1/packages/8/upload", FakeResponse::json(R"({"id":8})"));
    auto file = sources.write("p.pkg", "data");
    auto error = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/8/upload", "file", file); });
    EXPECT_EQ(error.errorCase(), APIError::Case::decodingFailed);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UploadTest, FileFailuresLeaveNothingBehind) {
    // A missing source throws filesystem_error before any temporary file exists.
    EXPECT_THROW(client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", sources / "missing.pkg"),
                 std::filesystem::filesystem_error);
    EXPECT_TRUE(leftovers().empty());

    // The upload folder does not exist, so the temporary copy cannot be made.
    APIClient noFolder(server.baseUrl(), tokens, session, uploads / "gone");
    auto file = sources.write("p.pkg", "data");
    auto error = errorOf([&] { noFolder.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    // This failure is a transport error, unlike the source failure above, and the request is never
    // sent.
    EXPECT_EQ(error, APIError::transport("Could not create temp file for upload"));
    EXPECT_TRUE(server.requests("POST", "/api/v1/packages/7/upload").empty());
}

TEST_F(UploadTest, ADroppedConnectionIsTransportAndRemovesTheBody) {
    server.addFault("POST", "/api/v1/packages/7/upload", Fault::droppedConnection(3));
    auto file = sources.write("p.pkg", std::string(64 * 1024, 'p'));
    auto error = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    EXPECT_EQ(error.errorCase(), APIError::Case::transport);
    EXPECT_TRUE(leftovers().empty());
}

// The file stored and the connection closed before the reply: sent again it
// could only fail to rewind ("seek callback returned error 2").
TEST_F(UploadTest, AnUploadWhoseReplyNeverCameIsSentOnceAndMayHaveBeenApplied) {
    server.route("GET", "/api/v1/packages/7", FakeResponse::json(R"({"id":"7"})"));
    auto file = sources.write("p.pkg", std::string(64 * 1024, 'p'));
    // A connection kept alive by a read that went before.
    client.sendData(Endpoint("api/v1/packages/7"));
    // The earlier read kept a connection alive, and the fault closes it after the server has
    // stored the upload.
    server.addFault("POST", "/api/v1/packages/7/upload", Fault::appliedWithoutReply());
    auto error = errorOf([&] { client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file); });
    EXPECT_EQ(error.errorCase(), APIError::Case::transport);
    EXPECT_TRUE(error.errorDescription().starts_with("Network error: No reply came to the upload to "
                                                     "api/v1/packages/7/upload, which Jamf Pro may have applied: "))
        << error.what();
    // Sent once, and the temporary body is removed afterwards as well.
    EXPECT_EQ(server.requests("POST", "/api/v1/packages/7/upload").size(), 1u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(UploadTest, OnlyARegularFileIsCopied) {
    const auto fifo = sources / "fifo";
    // The FIFO has no writer; the comment below says what an open would do.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(sources / "folder");
    for (const auto& source : {fifo, sources / "folder"}) {
        SCOPED_TRACE(source.string());
        // A FIFO without a writer would hold a blocking open for ever.
        EXPECT_THROW(client.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", source),
                     std::filesystem::filesystem_error);
        EXPECT_TRUE(leftovers().empty());
    }
    // Neither source led to a request.
    EXPECT_TRUE(server.requests("POST", "/api/v1/packages/7/upload").empty());
}

TEST_F(UploadTest, APrivateUploadFolderIsMadeAndKeptPrivate) {
    // Three levels below uploads, none of which exist yet.
    const auto folder = uploads / "cache" / "Velto" / "uploads";
    // makePrivate has the client create the missing folders and keep the last one at mode 0700.
    APIClient privateClient(server.baseUrl(), tokens, session, folder, APIClient::kDefaultRequestTimeLimit,
                            APIClient::UploadDirectory::makePrivate);
    auto file = sources.write("p.pkg", "data");
    EXPECT_EQ(privateClient.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file).id, "7");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The temporary body is gone after the upload, leaving the folder empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // Opened up by someone else: closed again before the next copy.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    // The next upload sets the folder back to 0700 before copying into it.
    privateClient.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file in the way of the folder fails the upload before it is sent.
    server.clearRequests();
    // A regular file sits where the folder should be, so creating the folder fails.
    const auto blocked = uploads.write("blocked", "x");
    APIClient blockedClient(server.baseUrl(), tokens, session, blocked, APIClient::kDefaultRequestTimeLimit,
                            APIClient::UploadDirectory::makePrivate);
    EXPECT_THROW(blockedClient.uploadFile<HrefResponse>("api/v1/packages/7/upload", "file", file),
                 std::filesystem::filesystem_error);
    EXPECT_TRUE(server.requests("POST", "/api/v1/packages/7/upload").empty());
}

TEST(APIClientUploadDirectoryTest, DefaultIsUnderTheUserCacheFolder) {
    const char* saved = std::getenv("XDG_CACHE_HOME");
    // Saves the current value so the test can restore it at the end.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", "/somewhere/cache", 1);
    // An absolute value is used as the cache folder, with a fixed app folder and "uploads"
    // appended.
    EXPECT_EQ(APIClient::defaultUploadDirectory(), std::filesystem::path("/somewhere/cache/Velto/uploads"));
    // A relative value is not a cache folder: the home folder's is used.
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    // A relative value is ignored, and the folder falls under the home folder's .cache instead.
    const std::filesystem::path fallback = APIClient::defaultUploadDirectory();
    EXPECT_EQ(fallback.filename(), "uploads");
    EXPECT_EQ(fallback.parent_path().parent_path().filename(), ".cache");
    // Restores the saved value, or removes the variable if it was unset before.
    if (previous) {
        ::setenv("XDG_CACHE_HOME", previous->c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
}  // namespace brevor
