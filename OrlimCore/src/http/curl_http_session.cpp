#include "orlim/http/curl_http_session.hpp"
#include "orlim/file_io.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "http/curl_global.hpp"
#include "orlim/cancellation.hpp"
#include "orlim/http/http_transport_error.hpp"

#ifndef VELTO_VERSION
#define VELTO_VERSION "0.0.0"
#endif

namespace orlim {

namespace {

using ShareLocks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* userp) {
    static_cast<ShareLocks*>(userp)->at(static_cast<std::size_t>(data)).lock();
}

void unlockShared(CURL*, curl_lock_data data, void* userp) {
    static_cast<ShareLocks*>(userp)->at(static_cast<std::size_t>(data)).unlock();
}

bool isTokenChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!isTokenChar(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

bool hasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view trimSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

HttpTransportError::Kind kindOf(CURLcode code) {
    using Kind = HttpTransportError::Kind;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return Kind::timedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Kind::cannotResolveHost;
        case CURLE_COULDNT_CONNECT:
            return Kind::cannotConnect;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ENGINE_INITFAILED:
            return Kind::tlsFailure;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return Kind::connectionLost;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_CONTENT_ENCODING:
            return Kind::badServerResponse;
        case CURLE_TOO_MANY_REDIRECTS:
            return Kind::tooManyRedirects;
        case CURLE_URL_MALFORMAT:
            return Kind::badURL;
        case CURLE_READ_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:
            return Kind::bodySource;
        default:
            return Kind::other;
    }
}

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using fileio::FileDescriptor;

// The state of one transfer, reached from curl's callbacks through their
// user pointer. Callbacks never let an exception into libcurl: they park it
// here and make curl stop, and stream() rethrows it.
struct Transfer {
    const HttpRequest& request;
    const HttpStreamHandler& handler;
    std::stop_token stop;
    CURL* easy = nullptr;

    HttpResponseHead head;
    std::vector<HttpHeaders::Field> blockFields;
    bool headDelivered = false;
    bool stoppedByHandler = false;
    bool cancelled = false;
    std::exception_ptr error;

    // Upload from a file or a reader.
    int fd = -1;
    const HttpBody::Reader* reader = nullptr;
    std::uint64_t uploadSize = 0;
    std::uint64_t uploadSent = 0;

    HttpProgress lastProgress;
    bool progressReported = false;

    Transfer(const HttpRequest& r, const HttpStreamHandler& h, std::stop_token s)
        : request(r), handler(h), stop(std::move(s)) {}

    // Returns false when the handler asked to stop or threw.
    bool deliverHead() {
        headDelivered = true;
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        head.status = static_cast<int>(status);
        for (auto& [name, value] : blockFields) {
            head.headers.add(std::move(name), std::move(value));
        }
        blockFields.clear();
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            head.contentLength = static_cast<std::int64_t>(length);
        }
        if (!request.followRedirects && head.status >= 300 && head.status < 400) {
            head.redirectUrl = redirectTarget();
        }
        if (!handler.onHead) return true;
        try {
            if (!handler.onHead(head)) {
                stoppedByHandler = true;
                return false;
            }
        } catch (...) {
            error = std::current_exception();
            return false;
        }
        return true;
    }

    // The Location of the response resolved against the address it came
    // from; libcurl computes its own only once the transfer has ended.
    std::optional<std::string> redirectTarget() const {
        auto location = head.headers.value("Location");
        char* base = nullptr;
        if (!location || curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &base) != CURLE_OK || base == nullptr) {
            return std::nullopt;
        }
        detail::CurlUrl url(curl_url());
        if (!url || curl_url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK ||
            curl_url_set(url.get(), CURLUPART_URL, location->c_str(), 0) != CURLUE_OK) {
            return std::nullopt;
        }
        char* resolved = nullptr;
        if (curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK || resolved == nullptr) {
            return std::nullopt;
        }
        std::string result(resolved);
        curl_free(resolved);
        return result;
    }

    void takeHeaderLine(std::string_view line) {
        if (headDelivered) {
            return;  // trailers of a chunked body
        }
        if (line.starts_with("HTTP/")) {
            // Each redirect and interim response starts a new block; only the
            // last one describes the response the caller gets.
            blockFields.clear();
            return;
        }
        if ((line.front() == ' ' || line.front() == '\t') && !blockFields.empty()) {
            blockFields.back().second += " ";
            blockFields.back().second += trimSpace(line);
            return;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            return;  // the blank line that ends a block
        }
        blockFields.emplace_back(std::string(trimSpace(line.substr(0, colon))),
                                 std::string(trimSpace(line.substr(colon + 1))));
    }
};

std::size_t onHeaderLine(char* buffer, std::size_t size, std::size_t count, void* userp) {
    auto* transfer = static_cast<Transfer*>(userp);
    const std::size_t total = size * count;
    if (total > 0) {
        transfer->takeHeaderLine(std::string_view(buffer, total));
    }
    return total;
}

std::size_t onBodyData(char* buffer, std::size_t size, std::size_t count, void* userp) {
    auto* transfer = static_cast<Transfer*>(userp);
    const std::size_t total = size * count;
    if (!transfer->headDelivered && !transfer->deliverHead()) {
        return CURL_WRITEFUNC_ERROR;
    }
    if (total == 0 || !transfer->handler.onData) {
        return total;
    }
    try {
        if (!transfer->handler.onData(std::string_view(buffer, total))) {
            transfer->stoppedByHandler = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        transfer->error = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return total;
}

std::size_t onBodyRead(char* buffer, std::size_t size, std::size_t count, void* userp) {
    auto* transfer = static_cast<Transfer*>(userp);
    const std::uint64_t due = transfer->uploadSize - transfer->uploadSent;
    const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, due));
    if (capacity == 0) {
        return 0;
    }
    std::size_t got = 0;
    if (transfer->fd >= 0) {
        ssize_t n;
        do {
            n = ::read(transfer->fd, buffer, capacity);
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            transfer->error = std::make_exception_ptr(HttpTransportError(
                HttpTransportError::Kind::bodySource,
                std::string("Could not read the request body: ") + std::strerror(errno)));
            return CURL_READFUNC_ABORT;
        }
        got = static_cast<std::size_t>(n);
    } else {
        try {
            got = (*transfer->reader)(buffer, capacity);
        } catch (...) {
            transfer->error = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
        got = std::min(got, capacity);
    }
    if (got == 0) {
        transfer->error = std::make_exception_ptr(
            HttpTransportError(HttpTransportError::Kind::bodySource, "The request body ended before its announced size"));
        return CURL_READFUNC_ABORT;
    }
    transfer->uploadSent += got;
    return got;
}

int onSeek(void* userp, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(userp);
    if (transfer->fd < 0 || origin != SEEK_SET) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    if (::lseek(transfer->fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
        return CURL_SEEKFUNC_FAIL;
    }
    transfer->uploadSent = static_cast<std::uint64_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int onProgress(void* userp, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow) {
    auto* transfer = static_cast<Transfer*>(userp);
    if (transfer->stop.stop_requested()) {
        transfer->cancelled = true;
        return 1;
    }
    if (!transfer->request.onProgress) {
        return 0;
    }
    HttpProgress now{static_cast<std::uint64_t>(ulNow), static_cast<std::uint64_t>(ulTotal),
                     static_cast<std::uint64_t>(dlNow), static_cast<std::uint64_t>(dlTotal)};
    const auto& last = transfer->lastProgress;
    if (transfer->progressReported && now.uploaded == last.uploaded && now.uploadTotal == last.uploadTotal &&
        now.downloaded == last.downloaded && now.downloadTotal == last.downloadTotal) {
        return 0;
    }
    if (!transfer->progressReported && now.uploaded == 0 && now.downloaded == 0 && now.uploadTotal == 0 &&
        now.downloadTotal == 0) {
        return 0;
    }
    transfer->lastProgress = now;
    transfer->progressReported = true;
    try {
        transfer->request.onProgress(now);
    } catch (...) {
        transfer->error = std::current_exception();
        return 1;
    }
    return 0;
}

// A fault of this machine's libcurl, not of the server or the network: a
// runtime_error rather than a transport error, so that nobody retries it as
// if the server were busy.
[[noreturn]] void throwSetUpFailure(CURLcode code) {
    throw std::runtime_error(std::string("HTTP client set-up failed: ") + curl_easy_strerror(code));
}

bool isLocalFailure(CURLcode code) {
    switch (code) {
        case CURLE_FAILED_INIT:
        case CURLE_NOT_BUILT_IN:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_UNKNOWN_OPTION:
            return true;
        default:
            return false;
    }
}

template <class Value>
void setOption(CURL* easy, CURLoption option, Value value) {
    CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
        throwSetUpFailure(code);
    }
}

curl_slist* appendHeader(curl_slist* list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list, line.c_str());
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    return grown;
}

using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void checkRequest(const HttpRequest& request) {
    if (!isToken(request.method)) {
        throw std::invalid_argument("Not an HTTP method: \"" + request.method + "\"");
    }
    for (const auto& [name, value] : request.headers.fields()) {
        if (!isToken(name) || hasLineBreakOrNul(value)) {
            throw std::invalid_argument("Malformed HTTP header field \"" + name + "\"");
        }
    }
}

void setConnectionOptions(CURL* h, CURLSH* share, const CurlHttpSession::Options& options, char* errorText) {
    setOption(h, CURLOPT_SHARE, share);
    setOption(h, CURLOPT_NOSIGNAL, 1L);
    setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setOption(h, CURLOPT_FOLLOWLOCATION, 1L);
    setOption(h, CURLOPT_MAXREDIRS, options.maxRedirects);
    setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    setOption(h, CURLOPT_USERAGENT, options.userAgent.c_str());
    setOption(h, CURLOPT_ERRORBUFFER, errorText);
    setOption(h, CURLOPT_BUFFERSIZE, 128L * 1024L);
}

void setTimeLimits(CURL* h, const HttpRequest& request) {
    // Silence, not duration, ends a transfer: a listing of tens of thousands
    // of records may take longer than the idle limit and must still finish.
    const long idleSeconds = std::max<long>(1, static_cast<long>(request.idleTimeout.count()));
    setOption(h, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    setOption(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    if (request.totalTimeout) {
        setOption(h, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(request.totalTimeout->count())));
    }
}

void setCallbacks(CURL* h, Transfer& transfer) {
    setOption(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
    setOption(h, CURLOPT_HEADERDATA, &transfer);
    setOption(h, CURLOPT_WRITEFUNCTION, onBodyData);
    setOption(h, CURLOPT_WRITEDATA, &transfer);
    setOption(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    setOption(h, CURLOPT_XFERINFODATA, &transfer);
    setOption(h, CURLOPT_NOPROGRESS, 0L);
}

// Opens a file body for the read callback; the descriptor must stay open
// until the transfer ends.
FileDescriptor openBodyFile(const std::filesystem::path& path, Transfer& transfer) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        throw std::filesystem::filesystem_error("Could not open the request body", path,
                                                std::error_code(errno, std::generic_category()));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        throw std::filesystem::filesystem_error("Could not measure the request body", path,
                                                std::error_code(errno, std::generic_category()));
    }
    transfer.fd = file.get();
    transfer.uploadSize = static_cast<std::uint64_t>(info.st_size);
    return file;
}

// Returns the open file of a file body, else nothing.
FileDescriptor setBody(CURL* h, const HttpBody& body, Transfer& transfer) {
    FileDescriptor file;
    const auto& source = body.source();
    if (const auto* bytes = std::get_if<HttpBody::Bytes>(&source)) {
        setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->data.size()));
        setOption(h, CURLOPT_POSTFIELDS, bytes->data.data());
    } else if (const auto* fileBody = std::get_if<HttpBody::File>(&source)) {
        file = openBodyFile(fileBody->path, transfer);
    } else if (const auto* streamBody = std::get_if<HttpBody::Stream>(&source)) {
        transfer.reader = &streamBody->reader;
        transfer.uploadSize = streamBody->size;
    } else {
        setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        setOption(h, CURLOPT_POSTFIELDS, "");
    }
    if (transfer.fd >= 0 || transfer.reader != nullptr) {
        setOption(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.uploadSize));
        setOption(h, CURLOPT_READFUNCTION, onBodyRead);
        setOption(h, CURLOPT_READDATA, &transfer);
        setOption(h, CURLOPT_SEEKFUNCTION, onSeek);
        setOption(h, CURLOPT_SEEKDATA, &transfer);
    }
    return file;
}

// Returns the open file of a file body, else nothing.
FileDescriptor setMethodAndBody(CURL* h, const HttpRequest& request, Transfer& transfer) {
    const bool sendsBody = !request.body.isNone() || request.method == "POST" || request.method == "PUT" ||
                           request.method == "PATCH";
    if (request.method == "HEAD") {
        setOption(h, CURLOPT_NOBODY, 1L);
        return {};
    }
    if (!sendsBody) {
        if (request.method == "GET") {
            setOption(h, CURLOPT_HTTPGET, 1L);
        } else {
            setOption(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        return {};
    }
    setOption(h, CURLOPT_POST, 1L);
    if (request.method != "POST") {
        setOption(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    return setBody(h, request.body, transfer);
}

// Exactly the caller's fields: curl's own Accept, Content-Type and Expect
// defaults are switched off unless the caller sets them.
HeaderList headerListFor(const HttpHeaders& headers) {
    HeaderList list;
    auto add = [&](const std::string& line) { list.reset(appendHeader(list.release(), line)); };
    for (const auto& [name, value] : headers.fields()) {
        add(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!headers.contains("Accept")) add("Accept:");
    if (!headers.contains("Content-Type")) add("Content-Type:");
    if (!headers.contains("Expect")) add("Expect:");
    return list;
}

// What the ended transfer means for the caller: a handler's exception, a
// cancellation, a stop asked by a handler, a transport failure or success.
bool finishTransfer(Transfer& transfer, CURLcode code, const char* errorText) {
    if (transfer.error) {
        std::rethrow_exception(transfer.error);
    }
    if (transfer.cancelled) {
        throw Cancelled();
    }
    if (transfer.stoppedByHandler) {
        return false;
    }
    if (isLocalFailure(code)) {
        throwSetUpFailure(code);
    }
    if (code != CURLE_OK) {
        std::string message = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
        long requestBytes = 0;
        const bool sent = curl_easy_getinfo(transfer.easy, CURLINFO_REQUEST_SIZE, &requestBytes) == CURLE_OK &&
                          requestBytes > 0;
        throw HttpTransportError(kindOf(code), message, sent);
    }
    if (!transfer.headDelivered && !transfer.deliverHead()) {
        if (transfer.error) std::rethrow_exception(transfer.error);
        return false;
    }
    return true;
}

}  // namespace

// One transfer at a time runs on a multi handle of its own, so that a stop can
// wake the wait for the server (curl_multi_wakeup) instead of waiting for
// libcurl's next progress call, which comes only about once a second while
// nothing moves. The multi handle also holds the kept-alive connections.
namespace {

struct CurlTransferHandles {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
};

void cleanUpTransferHandles(CurlTransferHandles handles) {
    if (handles.multi != nullptr) curl_multi_cleanup(handles.multi);
    if (handles.easy != nullptr) curl_easy_cleanup(handles.easy);
}

}  // namespace

struct CurlHttpSession::Shared {
    CURLSH* share = nullptr;
    ShareLocks locks;
    // Handles between transfers: fresh ones cost libcurl a new wake-up socket
    // pair and connection for every request.
    std::mutex idleMutex;
    std::vector<CurlTransferHandles> idle;
    static constexpr std::size_t kMaxIdle = 64;

    CurlTransferHandles take() {
        {
            std::lock_guard lock(idleMutex);
            if (!idle.empty()) {
                CurlTransferHandles handles = idle.back();
                idle.pop_back();
                return handles;
            }
        }
        CurlTransferHandles handles{curl_multi_init(), curl_easy_init()};
        if (handles.multi == nullptr || handles.easy == nullptr) {
            cleanUpTransferHandles(handles);
            throw std::bad_alloc();
        }
        return handles;
    }

    // Reset first, so that no pointer into the finished transfer stays. The
    // handles of a transfer that failed are dropped: after a failed name
    // lookup libcurl refuses options on an easy handle even once reset, and
    // one such handle in the pool would fail every later request of the
    // process.
    void give(CurlTransferHandles handles, bool reusable) {
        if (!reusable) {
            cleanUpTransferHandles(handles);
            return;
        }
        curl_easy_reset(handles.easy);
        std::lock_guard lock(idleMutex);
        if (idle.size() < kMaxIdle) {
            idle.push_back(handles);
            return;
        }
        cleanUpTransferHandles(handles);
    }
};

namespace {

// The longest one wait for the server lasts before libcurl looks at its own
// timers again; libcurl shortens it when a timer is due sooner.
constexpr int kTransferPollMilliseconds = 1000;

[[noreturn]] void throwMultiFailure(CURLMcode code) {
    throw std::runtime_error(std::string("HTTP client failed: ") + curl_multi_strerror(code));
}

// Runs the transfer set up on `handles.easy` to its end, or until `stop` is
// requested, which wakes the wait at once; then marks the transfer
// cancelled. Returns libcurl's result for the transfer.
CURLcode performTransfer(const CurlTransferHandles& handles, Transfer& transfer, const std::stop_token& stop) {
    if (CURLMcode added = curl_multi_add_handle(handles.multi, handles.easy); added != CURLM_OK) {
        throwMultiFailure(added);
    }
    struct Removal {
        const CurlTransferHandles& handles;
        ~Removal() { curl_multi_remove_handle(handles.multi, handles.easy); }
    } removal{handles};
    CURLM* multi = handles.multi;
    const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
        int running = 0;
        if (CURLMcode performed = curl_multi_perform(multi, &running); performed != CURLM_OK) {
            throwMultiFailure(performed);
        }
        if (running == 0) break;
        if (stop.stop_requested()) {
            transfer.cancelled = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (CURLMcode polled = curl_multi_poll(multi, nullptr, 0, kTransferPollMilliseconds, nullptr);
            polled != CURLM_OK) {
            throwMultiFailure(polled);
        }
    }
    CURLcode result = CURLE_GOT_NOTHING;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handles.easy) result = message->data.result;
    }
    return result;
}

// Methods that change nothing on the server. Any other request is sent at
// most once: libcurl sends a request again on a new connection when a
// kept-alive one closes before any reply, and a write that the server applied
// before the close would then be applied twice. A write always takes a
// connection of its own, which nothing sent before can have left closing.
bool mayBeSentAgain(std::string_view method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

}  // namespace

CurlHttpSession::CurlHttpSession() : CurlHttpSession(Options()) {}

CurlHttpSession::CurlHttpSession(Options options) : m_options(std::move(options)), m_shared(std::make_unique<Shared>()) {
    detail::ensureCurlGlobalInit();
    m_shared->share = curl_share_init();
    if (m_shared->share == nullptr) {
        throw std::bad_alloc();
    }
    curl_share_setopt(m_shared->share, CURLSHOPT_LOCKFUNC, lockShared);
    curl_share_setopt(m_shared->share, CURLSHOPT_UNLOCKFUNC, unlockShared);
    curl_share_setopt(m_shared->share, CURLSHOPT_USERDATA, &m_shared->locks);
    curl_share_setopt(m_shared->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    // Neither connections nor the DNS cache are shared: with either, every
    // transfer of this libcurl contends for one lock and concurrent requests
    // run several times slower. Each pooled handle keeps its own kept-alive
    // connection instead, so no more connections are open than transfers
    // ever ran at once.
}

CurlHttpSession::~CurlHttpSession() {
    if (m_shared && m_shared->share) {
        // The handles first: a share in use cannot be cleaned up.
        {
            std::lock_guard lock(m_shared->idleMutex);
            for (const CurlTransferHandles& handles : m_shared->idle) cleanUpTransferHandles(handles);
            m_shared->idle.clear();
        }
        curl_share_cleanup(m_shared->share);
    }
}

std::string CurlHttpSession::defaultUserAgent() {
    return std::string("Velto/") + VELTO_VERSION;
}

bool CurlHttpSession::stream(const HttpRequest& request, const HttpStreamHandler& handler, std::stop_token stop) {
    checkRequest(request);
    throwIfCancelled(stop);

    struct PooledHandles {
        Shared& shared;
        CurlTransferHandles handles;
        bool reusable = false;
        ~PooledHandles() { shared.give(handles, reusable); }
    } pooled{*m_shared, m_shared->take()};
    Transfer transfer(request, handler, stop);
    CURL* h = pooled.handles.easy;
    transfer.easy = h;
    char errorText[CURL_ERROR_SIZE] = {0};

    setOption(h, CURLOPT_URL, request.url.c_str());
    setConnectionOptions(h, m_shared->share, m_options, errorText);
    if (!request.followRedirects) {
        setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (!mayBeSentAgain(request.method)) {
        setOption(h, CURLOPT_FRESH_CONNECT, 1L);
        setOption(h, CURLOPT_FORBID_REUSE, 1L);
    }
    setTimeLimits(h, request);
    setCallbacks(h, transfer);
    const FileDescriptor file = setMethodAndBody(h, request, transfer);
    const HeaderList headers = headerListFor(request.headers);
    setOption(h, CURLOPT_HTTPHEADER, headers.get());

    const CURLcode code = performTransfer(pooled.handles, transfer, stop);
    pooled.reusable = code == CURLE_OK;
    return finishTransfer(transfer, code, errorText);
}

}  // namespace orlim
