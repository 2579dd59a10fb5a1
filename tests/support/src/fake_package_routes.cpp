/*
 * Serves fake package downloads to tests through routes on a fake server: a cloud lookup route
 * that hands out signed storage URLs, a storage route that checks those signatures, and
 * distribution-point routes added on demand. A file is either a fixed string or bytes generated
 * from a seed, so large files take no memory and tests can recompute the expected bytes with
 * content(). Both download routes end in Impl::serve, which honours single byte ranges and applies
 * queued DownloadFaults keyed by request path. All state lives in a shared Impl guarded by one
 * mutex, and the routes keep only weak references to it.
 */
#include "testsupport/fake_package_routes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <orlim/http/url_encoding.hpp>

namespace velto::testing {

namespace {

// Also the window size used by generatedBytes, so each window reuses the seed's block from its
// start.
constexpr std::size_t kBlockSize = 64 * 1024;
using Block = std::array<std::uint8_t, kBlockSize>;

// Advances state and returns the next pseudo-random word; the same starting seed always yields the
// same sequence, which keeps generated files reproducible.
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// One random block per seed; every 64 KiB window of a file is that block
// XORed with a byte derived from the window's number, so no two nearby
// windows are equal and a shifted piece shows.
std::shared_ptr<const Block> blockFor(std::uint64_t seed) {
    static std::mutex mutex;
    // Blocks are cached for the life of the process and never freed; the mutex guards the cache
    // against concurrent callers.
    static std::map<std::uint64_t, std::shared_ptr<const Block>> blocks;
    std::lock_guard lock(mutex);
    auto& block = blocks[seed];
    if (!block) {
        auto fresh = std::make_shared<Block>();
        std::uint64_t state = seed;
        // Fills the block one 64-bit word per step; words are copied in host byte order, and
        // content() uses the same path, so expected and served bytes agree.
        for (std::size_t i = 0; i < kBlockSize; i += 8) {
            const std::uint64_t word = splitmix64(state);
            std::memcpy(fresh->data() + i, &word, 8);
        }
        block = std::move(fresh);
    }
    return block;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, signs, overflow and trailing characters, so "12a" or "" gives nullopt
    // rather than a partial number.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

struct RangeAsked {
    std::uint64_t first = 0;
    // Absent for an open-ended range such as "bytes=500-".
    std::optional<std::uint64_t> last;
};

// "bytes=<first>-" or "bytes=<first>-<last>"; anything else is ignored as
// a server ignores a range it does not support.
std::optional<RangeAsked> parseRange(const std::optional<std::string>& header) {
    if (!header || !header->starts_with("bytes=")) return std::nullopt;
    // Skips the six characters of "bytes=".
    std::string_view spec = std::string_view(*header).substr(6);
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto first = decimal(spec.substr(0, dash));
    // A suffix range such as "bytes=-500" has an empty first part, so it fails here and the whole
    // file is served.
    if (!first) return std::nullopt;
    RangeAsked range{*first, std::nullopt};
    if (dash + 1 < spec.size()) {
        range.last = decimal(spec.substr(dash + 1));
        // A reversed range like "bytes=9-3" or a list like "bytes=0-1,5-6" fails to parse here and
        // is treated as no range.
        if (!range.last || *range.last < *first) return std::nullopt;
    }
    return range;
}

// Examples: "dp/" becomes "/dp", "/a/b//" becomes "/a/b", and "" becomes "/".
std::string normalisedPrefix(std::string prefix) {
    if (prefix.empty() || prefix.front() != '/') prefix.insert(0, "/");
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    return prefix;
}

}  // namespace

// count is how many matching requests a fault applies to; a count of zero or less is never used
// up, as takeFault only decrements positive counts.
DownloadFault DownloadFault::droppedAfter(std::uint64_t bytes, int count) {
    return {Kind::dropAfter, bytes, 0, count};
}
DownloadFault DownloadFault::rangeIgnored(int count) {
    return {Kind::ignoreRange, 0, 0, count};
}
DownloadFault DownloadFault::rangeFrom(std::uint64_t first, int count) {
    return {Kind::rangeFrom, first, 0, count};
}
DownloadFault DownloadFault::wrongBytes(int count) {
    return {Kind::wrongBytes, 0, 0, count};
}
DownloadFault DownloadFault::rangeNotSatisfiable(int count) {
    return {Kind::rangeNotSatisfiable, 0, 0, count};
}
DownloadFault DownloadFault::withStatus(int status, int count) {
    return {Kind::status, 0, status, count};
}

std::string FakePackageRoutes::generatedBytes(std::uint64_t seed, std::uint64_t offset, std::size_t length) {
    const auto block = blockFor(seed);
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const std::uint64_t position = offset + done;
        const std::size_t inBlock = static_cast<std::size_t>(position % kBlockSize);
        // Copies up to the end of the current 64 KiB window; e.g. offset 65530, length 10 takes 6
        // bytes from window 0, then 4 from window 1 starting at block index 0.
        const std::size_t n = std::min(length - done, kBlockSize - inBlock);
        const std::uint64_t window = position / kBlockSize;
        // The mask wraps to one byte; window 0 gives 1 and window 1 gives 0x9D + 1, so the 6 and 4
        // bytes in the example above are XORed with different masks.
        const auto mask = static_cast<std::uint8_t>(window * 0x9D + (window >> 8) + 1);
        auto* target = reinterpret_cast<std::uint8_t*>(out.data() + done);
        const std::uint8_t* source = block->data() + inBlock;
        for (std::size_t i = 0; i < n; ++i) target[i] = source[i] ^ mask;
        done += n;
    }
    return out;
}

struct FakePackageRoutes::Impl {
    struct File {
        std::uint64_t size = 0;
        std::uint64_t seed = 0;
        std::optional<std::string> content;

        // Clamps to the file end; for a 100-byte file, offset 90 and length 50 give 10 bytes, and
        // an offset of 100 or more gives an empty string.
        std::string read(std::uint64_t offset, std::uint64_t length) const {
            if (offset >= size) return {};
            length = std::min(length, size - offset);
            if (content) return content->substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
            return generatedBytes(seed, offset, static_cast<std::size_t>(length));
        }
    };

    explicit Impl(FakeJamfServer& s) : server(s), baseUrl(s.baseUrl()) {}

    FakeJamfServer& server;
    const std::string baseUrl;

    mutable std::mutex mutex;
    // Shared pointers let a download already in progress keep the File it started with even if
    // addFile replaces the name meanwhile.
    std::map<std::string, std::shared_ptr<const File>> files;
    // Names reachable through the cloud and storage routes; distribution points ignore this set.
    std::set<std::string> onCloud;
    std::map<std::string, FakeResponse> cloudReplies;
    // Signatures issued by cloudReply; expireCloudURLs clears them so every earlier URL gets 403.
    std::set<std::string> validSignatures;
    std::vector<std::string> urls;
    std::uint64_t serial = 0;
    // Searched front to back, so the earliest fault queued for a path applies first.
    std::deque<std::pair<std::string, DownloadFault>> faults;

    std::shared_ptr<const File> file(const std::string& name) const {
        std::lock_guard lock(mutex);
        auto it = files.find(name);
        return it == files.end() ? nullptr : it->second;
    }

    std::optional<DownloadFault> takeFault(const std::string& path) {
        std::lock_guard lock(mutex);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->first != path) continue;
            DownloadFault fault = it->second;
            // Only a positive count is used up; the fault is removed when its last use is taken.
            if (it->second.count > 0 && --it->second.count == 0) faults.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    static FakeResponse notFound() {
        return FakeResponse::text("<html><body>404 Not Found</body></html>", 404, "text/html");
    }

    // Answers a download of `file` at `path` as a server that supports
    // single byte ranges does, unless a fault says otherwise.
    FakeResponse serve(const std::string& path, std::shared_ptr<const File> file, const RecordedRequest& request) {
        // Taking the fault uses up one of its count even when the request ends in 416 or an error
        // status.
        const auto fault = takeFault(path);
        auto is = [&fault](DownloadFault::Kind kind) { return fault && fault->kind == kind; };
        const std::uint64_t size = file->size;
        const std::string unsatisfiable = "bytes */" + std::to_string(size);

        // A status fault wins over everything, including the Range header.
        if (is(DownloadFault::Kind::status)) {
            return FakeResponse::text("<html><body>" + std::to_string(fault->status) + "</body></html>",
                                      fault->status, "text/html");
        }
        auto range = parseRange(request.header("Range"));
        if (is(DownloadFault::Kind::ignoreRange)) range.reset();
        // A range starting at or past the end gets 416, so any range on an empty file does; e.g.
        // "bytes=1000-" on a 1000-byte file.
        if (is(DownloadFault::Kind::rangeNotSatisfiable) || (range && range->first >= size)) {
            FakeResponse response = FakeResponse::empty(416);
            response.headers.emplace_back("Content-Range", unsatisfiable);
            return response;
        }

        int status = 200;
        std::uint64_t first = 0;
        std::uint64_t last = size == 0 ? 0 : size - 1;
        // A rangeFrom fault sends 206 from fault->bytes to the end whatever the client asked,
        // clamped so first never passes the last byte.
        if (is(DownloadFault::Kind::rangeFrom)) {
            status = 206;
            first = std::min(fault->bytes, last);
        } else if (range) {
            status = 206;
            first = range->first;
            // An end past the file is clamped; on a 1000-byte file "bytes=200-5000" gives first
            // 200, last 999, length 800 and Content-Range "bytes 200-999/1000".
            last = std::min(range->last.value_or(last), last);
        }
        const std::uint64_t length = size == 0 ? 0 : last - first + 1;

        FakeResponse response;
        if (length == 0) {
            response = FakeResponse::text("", status, "application/octet-stream");
        } else {
            const bool invert = is(DownloadFault::Kind::wrongBytes);
            // dropAt counts bytes of this response body, not file offsets, so a drop at 100 on a
            // range from 200 stops after file byte 299.
            const std::uint64_t dropAt =
                is(DownloadFault::Kind::dropAfter) ? fault->bytes : std::numeric_limits<std::uint64_t>::max();
            response = FakeResponse::generated(
                length, [file, first, invert, dropAt](std::uint64_t offset, std::uint64_t maxLength) {
                    if (offset >= dropAt) return std::string();  // the server closes the connection
                    // offset is relative to the body, so first is added to reach the file
                    // position, and the piece is cut short at dropAt.
                    std::string piece = file->read(first + offset, std::min(maxLength, dropAt - offset));
                    if (invert) {
                        // Inverts every byte, keeping the length so only a content check notices.
                        for (char& c : piece) c = static_cast<char>(~c);
                    }
                    return piece;
                });
            response.status = status;
        }
        response.headers.emplace_back("Accept-Ranges", "bytes");
        if (status == 206) {
            response.headers.emplace_back(
                "Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                     std::to_string(size));
        }
        return response;
    }

    FakeResponse cloudReply(const RecordedRequest& request) {
        // The name comes from the route's single capture and is percent-decoded before lookup.
        const std::string name = percentDecode(request.captures.at(0), false);
        std::lock_guard lock(mutex);
        // A reply set with setCloudReply is returned even for names not on the cloud or not added
        // as files.
        if (auto it = cloudReplies.find(name); it != cloudReplies.end()) return it->second;
        if (!onCloud.contains(name) || !files.contains(name)) {
            return FakeResponse::json(R"({"httpStatus":404,"errors":[{"code":"NOT_FOUND"}]})", 404);
        }
        // Each lookup issues a fresh signature, so two lookups of one name give two distinct URLs,
        // both valid until expireCloudURLs.
        const std::string signature = "sig" + std::to_string(++serial);
        validSignatures.insert(signature);
        const std::string url = baseUrl + std::string(kStoragePath) + orlim::percentEncode(name) +
                                "?Expires=1999999999&Signature=" + signature + "&Key-Pair-Id=FAKEKEY";
        urls.push_back(url);
        return FakeResponse::json(R"({"uri":")" + url + R"(","region":"eu-central-1"})");
    }

    FakeResponse storageReply(const RecordedRequest& request) {
        const std::string name = percentDecode(request.captures.at(0), false);
        const auto signature = request.queryValue("Signature");
        {
            std::lock_guard lock(mutex);
            // A missing or unknown signature gives 403 before the name is checked.
            if (!signature || !validSignatures.contains(*signature)) {
                return FakeResponse::text("<Error><Code>AccessDenied</Code></Error>", 403, "application/xml");
            }
            if (!onCloud.contains(name)) return notFound();
        }
        auto entry = file(name);
        if (!entry) return notFound();
        return serve(request.path(), entry, request);
    }
};

FakePackageRoutes::FakePackageRoutes(FakeJamfServer& server) : m_impl(std::make_shared<Impl>(server)) {
    // Weak references keep the server's routes from holding Impl alive.
    std::weak_ptr<Impl> weak = m_impl;
    // The routes may outlive this object on the server; they then answer 404.
    server.routeMatching(
        "GET", FakeJamfServer::escapeRegex(kCloudPath) + "([^/]+)",
        [weak](const RecordedRequest& request) {
            auto impl = weak.lock();
            return impl ? impl->cloudReply(request) : Impl::notFound();
        },
        true);
    server.routeMatching(
        "GET", FakeJamfServer::escapeRegex(kStoragePath) + "([^/]+)",
        [weak](const RecordedRequest& request) {
            auto impl = weak.lock();
            return impl ? impl->storageReply(request) : Impl::notFound();
        },
        false);
}

FakePackageRoutes::~FakePackageRoutes() = default;

void FakePackageRoutes::addFile(const std::string& name, std::uint64_t size, std::uint64_t seed) {
    auto file = std::make_shared<Impl::File>();
    file->size = size;
    file->seed = seed;
    std::lock_guard lock(m_impl->mutex);
    // Re-adding a name replaces the earlier file.
    m_impl->files[name] = std::move(file);
}

void FakePackageRoutes::addFile(const std::string& name, std::string content) {
    auto file = std::make_shared<Impl::File>();
    file->size = content.size();
    file->content = std::move(content);
    std::lock_guard lock(m_impl->mutex);
    m_impl->files[name] = std::move(file);
}

std::string FakePackageRoutes::content(const std::string& name, std::uint64_t offset, std::uint64_t length) const {
    auto file = m_impl->file(name);
    // Throws for a name never added, so a test cannot compare against an empty expectation by
    // mistake.
    if (!file) throw std::invalid_argument("no fake package file named " + name);
    return file->read(offset, length);
}

void FakePackageRoutes::putOnCloud(const std::vector<std::string>& names) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->onCloud.insert(names.begin(), names.end());
}

void FakePackageRoutes::setCloudReply(const std::string& name, FakeResponse reply) {
    std::lock_guard lock(m_impl->mutex);
    m_impl->cloudReplies[name] = std::move(reply);
}

void FakePackageRoutes::expireCloudURLs() {
    std::lock_guard lock(m_impl->mutex);
    m_impl->validSignatures.clear();
}

std::vector<std::string> FakePackageRoutes::cloudURLs() const {
    std::lock_guard lock(m_impl->mutex);
    return m_impl->urls;
}

std::string FakePackageRoutes::addDistributionPoint(const std::string& prefix, std::vector<std::string> files) {
    const std::string path = normalisedPrefix(prefix);
    // An empty list serves every added file; otherwise only the listed names, each of which must
    // also have been added.
    const std::set<std::string> served(files.begin(), files.end());
    std::weak_ptr<Impl> weak = m_impl;
    m_impl->server.routeMatching(
        "GET", FakeJamfServer::escapeRegex(path) + "/Packages/([^/]+)",
        [weak, served](const RecordedRequest& request) {
            auto impl = weak.lock();
            if (!impl) return Impl::notFound();
            const std::string name = percentDecode(request.captures.at(0), false);
            auto entry = impl->file(name);
            // Files need not be on the cloud to be served here.
            if (!entry || (!served.empty() && !served.contains(name))) return Impl::notFound();
            return impl->serve(request.path(), entry, request);
        },
        false);
    // The returned URL has no trailing slash; files are fetched under its /Packages/ path.
    return m_impl->baseUrl + path;
}

void FakePackageRoutes::addDownloadFault(const std::string& path, DownloadFault fault) {
    std::lock_guard lock(m_impl->mutex);
    // path must match request.path() exactly, e.g. the storage or distribution-point path of one
    // file.
    m_impl->faults.emplace_back(path, fault);
}

}  // namespace velto::testing
