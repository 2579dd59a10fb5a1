#include "brevor/toolserver/minimal_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <set>
#include <unordered_map>
#include <vector>

#include <orlim/heap_memory.hpp>

#include "brevor/toolserver/jamf_tool_error.hpp"
#include "toolserver/bearer_token.hpp"
#include "toolserver/request_guard.hpp"

namespace brevor {

namespace {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// How long an answering leader may keep the lead before the standby takes it.
constexpr auto kStandbyDelay = std::chrono::milliseconds(1);

constexpr std::size_t kHeadReadChunk = 16 * 1024;
constexpr std::size_t kBodyReadChunk = 64 * 1024;
// Reads of one connection per pass: a body is read in few passes, each of
// which costs the peer and the leader a wake-up, and no connection holds up
// the others for long.
constexpr int kReadsPerPass = 16;

// Newcomers accepted per pass.
constexpr int kAcceptsPerPass = 64;

// Connections answered 503 (refused, or giving up their slot) that wait,
// outside the slots, for their peer to close, so that bytes it still sends
// do not reset the connection before it has read the answer.
constexpr std::size_t kMaxLingering = 64;

// Bytes still accepted from a peer after its response, so that closing with
// unread data does not reset the connection before the peer read the answer.
constexpr std::size_t kMaxDrainBytes = 1024 * 1024;

// A body at least this large counts towards a burst: once the last of a
// burst is answered, the heap's free pages go back to the kernel, which
// glibc would otherwise keep for the process's life.
constexpr std::size_t kLargeBodyBytes = 1024 * 1024;

// Large bodies read at once; the others wait, in order of arrival (which is
// that of their deadlines), until one of these is read whole or closed. A
// burst that takes longer to read than its deadline then has its first calls
// answered, where reading all evenly would have every call miss it.
constexpr std::size_t kLargeBodiesReadAtOnce = 2;

// What a newcomer that finds every slot busy is told to wait, in seconds.
constexpr const char* kBusyRetryAfter = "1";

enum class Phase { reading, handling, writing, draining };

// Which connections give up their slot to a newcomer first: those already
// answered, then those that have sent nothing, then those with part of a
// head; the oldest first in each.
enum YieldRank : int { kNotYielding = -1, kAnswered = 0, kSilent = 1, kPartialHead = 2 };

// epoll tags of the two descriptors that are not connections.
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};
constexpr std::uint64_t kListenTag = kWakeTag - 1;

struct Connection {
    int fd = -1;
    std::uint64_t id = 0;
    Phase phase = Phase::reading;
    bool registered = false;  // in the epoll set
    bool armed = false;       // watched for `armedEvents`, once
    std::uint32_t armedEvents = 0;
    TimePoint deadline;
    std::string buffer;       // the head while it comes in
    std::size_t scanned = 0;  // bytes already searched for the head's end
    bool received = false;    // the peer has sent something
    bool headComplete = false;
    bool lingering = false;   // answered 503, out of the slots
    std::uint64_t lingerOrder = 0;
    int yieldRank = kNotYielding;
    std::optional<HTTPRequest> head;  // once complete and allowed; the body fills in
    std::size_t bodyLength = 0;
    bool large = false;  // counted in largeRequests until its answer is written
    bool waitingToRead = false;  // a large body whose turn has not come: neither read nor watched
    std::string output;
    std::size_t written = 0;
    std::size_t drained = 0;
};

struct Job {
    std::uint64_t id;
    int fd;
    HTTPRequest request;
    bool large = false;
};

struct Finished {
    std::uint64_t id;
    std::string remaining;  // what the worker could not write at once
    bool failed = false;
    bool drain = false;  // the peer sent more than its request
    bool closed = false;  // the answering thread closed the descriptor
};

bool isOutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Writes what the socket takes now; the count written, or -1 on a failure.
ssize_t sendSome(int fd, std::string_view data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return -1;
        }
    }
    return static_cast<ssize_t>(sent);
}

// What the test hooks observe; the server's, through every run.
struct Observed {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t openCount = 0;
    std::uint64_t wakeRequests = 0;
    std::uint64_t wakesHandled = 0;
};

// One run of the server, from start() to stop(): its descriptors, threads,
// connections and requests. Each start() makes a new one and stop() ends it
// once its threads are joined, so nothing of a run can reach the next.
struct Run {
    Run(const MinimalHTTPServer::Handler& h, const MinimalHTTPServer::Options& o, Observed& seen)
        : handler(h), options(o), observed(seen) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Binds, writes a fresh token and starts the first thread. Throws, with
    // nothing left open, when it cannot.
    void open(int port);
    // Ends every handler's token, joins every thread, closes every descriptor
    // and removes the token file.
    void close();

    const MinimalHTTPServer::Handler& handler;
    const MinimalHTTPServer::Options& options;
    Observed& observed;

    std::uint16_t boundPort = 0;
    int listenFd = -1;
    int wakeFd = -1;
    std::unique_ptr<RequestGuard> guard;
    std::atomic<bool> stopping{false};
    // Requested by stop(); every handler's token.
    std::stop_source handlerStop;
    // Requests with a large body from their complete head to their answer.
    std::atomic<std::size_t> largeRequests{0};

    // Leader and followers: one thread at a time leads (waits for events,
    // accepts, reads). When a request is complete the leader answers it
    // itself and leaves the lead vacant without waking anyone: a quick
    // answer resumes leading, so the common path never waits for another
    // thread to wake. A standby thread looks every kStandbyDelay while
    // requests come and takes the lead when one vacancy outlasts a look, so
    // accepting, reading and deadlines never wait long for a slow handler;
    // when nothing happens between two looks it sleeps until woken by the
    // next vacancy. Other threads answer queued requests, woken as soon as
    // a pass queues them. Guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable followersWake;
    std::vector<std::thread> threads;
    std::deque<Job> jobs;
    bool leaderPresent = false;
    bool vacant = false;  // the leader is answering and may come back
    bool standbyPresent = false;
    std::size_t idleFollowers = 0;
    bool standbyAsleep = false;
    std::uint64_t vacancies = 0;  // counts vacancies, so the standby tells one from the next
    std::condition_variable standbyWake;

    // Shared between the loop and the workers.
    std::mutex finishedMutex;
    std::vector<Finished> finished;

    // Touched only by the thread that leads. epoll keeps the watched set in
    // the kernel, so idle connections cost nothing per pass; deadlines are
    // kept in order, so a pass looks only at those due.
    int epollFd = -1;
    bool listenWatched = false;
    std::set<std::pair<TimePoint, std::uint64_t>> deadlines;
    // Connections whose descriptor is open; a thread that answers a request
    // may close one, so this, not `connections`, is what the cap counts.
    std::atomic<std::size_t> openSockets{0};
    std::unordered_map<std::uint64_t, Connection> connections;
    // Large bodies being read, and those waiting for their turn, by id.
    std::set<std::uint64_t> largeReading;
    std::set<std::uint64_t> largeWaiting;
    // Connections that may give up their slot to a newcomer: those without a
    // complete head, and those already answered (draining), by YieldRank;
    // ids grow with acceptance, so in each rank the first is the oldest.
    std::set<std::pair<int, std::uint64_t>> yieldable;
    // Lingering connections by the order they began to linger, with their ids.
    std::set<std::pair<std::uint64_t, std::uint64_t>> lingering;
    std::uint64_t nextLingerOrder = 1;
    std::uint64_t nextID = 1;
    TimePoint acceptPausedUntil{};

    void signal() {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // Safe from any thread.
    void publishOpenCount() {
        {
            std::lock_guard lock(observed.mutex);
            observed.openCount = openSockets.load();
        }
        observed.changed.notify_all();
    }

    void closeConnection(std::uint64_t id) {
        auto it = connections.find(id);
        if (it == connections.end()) return;
        if (it->second.phase != Phase::handling) deadlines.erase({it->second.deadline, id});
        if (it->second.yieldRank != kNotYielding) yieldable.erase({it->second.yieldRank, id});
        endLargeBody(id);
        if (it->second.lingering) {
            lingering.erase({it->second.lingerOrder, id});
        } else {
            openSockets.fetch_sub(1);
        }
        ::close(it->second.fd);  // also leaves the epoll set
        if (it->second.large) endLargeRequest();
        connections.erase(it);
    }

    void updateYieldable(Connection& connection) {
        int rank = kNotYielding;
        if (connection.lingering) {
            rank = kNotYielding;
        } else if (connection.phase == Phase::draining) {
            rank = kAnswered;
        } else if (connection.phase == Phase::reading && !connection.headComplete) {
            rank = connection.received ? kPartialHead : kSilent;
        }
        if (rank == connection.yieldRank) return;
        if (connection.yieldRank != kNotYielding) yieldable.erase({connection.yieldRank, connection.id});
        if (rank != kNotYielding) yieldable.insert({rank, connection.id});
        connection.yieldRank = rank;
    }

    // Safe from any thread. After a burst of large requests the freed heap
    // stays resident (glibc keeps it for reuse), so the last one of a burst
    // hands its free pages back.
    void endLargeRequest() {
        if (largeRequests.fetch_sub(1) == 1) orlim::releaseFreeMemory();
    }

    void watch(int fd, std::uint64_t tag, std::uint32_t events, bool& watched) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = tag;
        ::epoll_ctl(epollFd, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event);
        watched = true;
    }

    void unwatch(int fd, bool& watched) {
        if (watched) ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        watched = false;
    }

    static std::uint32_t eventsFor(Phase phase) { return phase == Phase::writing ? EPOLLOUT : EPOLLIN; }

    // Connections are watched one event at a time (EPOLLONESHOT) and armed
    // again only while they wait for more, so one whose request is being
    // answered reports nothing, with no call to take it out of the set.
    void arm(Connection& connection) {
        if (connection.waitingToRead) return;
        const std::uint32_t wanted = eventsFor(connection.phase);
        if (connection.armed && connection.armedEvents == wanted) return;
        epoll_event event{};
        event.events = wanted | EPOLLONESHOT;
        event.data.u64 = connection.id;
        ::epoll_ctl(epollFd, connection.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, connection.fd, &event);
        connection.registered = connection.armed = true;
        connection.armedEvents = wanted;
    }

    // A large body whose head is complete: read now while few are, else
    // after those before it.
    void beginLargeBody(Connection& connection) {
        if (largeReading.size() < kLargeBodiesReadAtOnce) {
            largeReading.insert(connection.id);
        } else {
            connection.waitingToRead = true;
            largeWaiting.insert(connection.id);
        }
    }

    // A large body read whole, or its connection closing: the first waiting
    // one takes its turn, watched from now on.
    void endLargeBody(std::uint64_t id) {
        if (largeWaiting.erase(id) > 0 || largeReading.erase(id) == 0 || largeWaiting.empty()) return;
        const std::uint64_t next = *largeWaiting.begin();
        largeWaiting.erase(largeWaiting.begin());
        largeReading.insert(next);
        Connection& turn = connections.at(next);
        turn.waitingToRead = false;
        arm(turn);
    }

    // Moves a connection to `phase`: what it is watched for and its deadline.
    // While its request is answered it is neither watched nor timed.
    void setPhase(Connection& connection, Phase phase, TimePoint now) {
        if (connection.phase != Phase::handling) deadlines.erase({connection.deadline, connection.id});
        connection.phase = phase;
        updateYieldable(connection);
        if (phase == Phase::handling) return;
        if (phase != Phase::reading) connection.deadline = now + options.requestTimeout;
        deadlines.insert({connection.deadline, connection.id});
        arm(connection);
    }

    void follow();
    std::optional<Job> lead();
    void leadWhileQuick(std::unique_lock<std::mutex>& lock);
    void ensureStandby();
    void wakeForJobs();
    // With `mutex` held: waits as the standby; true when it must take the lead.
    bool standBy(std::unique_lock<std::mutex>& lock);
    std::size_t maxThreads() const { return std::max<std::size_t>(3, options.maxWorkers); }
    void runJob(Job job);
    void acceptAll(TimePoint now);
    bool onReadable(std::uint64_t id, TimePoint now);
    bool readOnce(Connection& connection, TimePoint now);
    void advanceRequest(Connection& connection, TimePoint now);
    void respondEarly(Connection& connection, int status, TimePoint now) {
        respondEarly(connection, HTTPResponse::status(status), now);
    }
    void respondEarly(Connection& connection, const HTTPResponse& response, TimePoint now);
    bool freeASlot(TimePoint now);
    void refuseBusy(int fd, TimePoint now);
    void answerBusy(Connection& connection, TimePoint now);
    void linger(Connection& connection, TimePoint now);
    void startWriting(Connection& connection, std::string bytes, TimePoint now);
    void onWritable(Connection& connection, TimePoint now);
    void startDraining(Connection& connection, TimePoint now);
    void dispatch(Connection& connection, HTTPRequest request);

    std::vector<Job> ready;  // complete requests of the current pass
    std::vector<epoll_event> eventBuffer = std::vector<epoll_event>(256);
    std::vector<char> readBuffer = std::vector<char>(kBodyReadChunk);
    void collectFinished(TimePoint now);
};

}  // namespace

struct MinimalHTTPServer::Impl {
    Impl(Handler h, Options o) : handler(std::move(h)), options(std::move(o)) {
        if (!options.now) options.now = [] { return Clock::now(); };
    }

    Handler handler;
    Options options;
    Observed observed;

    std::mutex lifecycle;  // start and stop, one at a time; guards `run`
    std::atomic<bool> listening{false};
    std::atomic<std::uint16_t> boundPort{0};
    std::unique_ptr<Run> run;
};

void Run::follow() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (stopping.load()) return;
        if (!leaderPresent && !vacant) {
            leaderPresent = true;
            leadWhileQuick(lock);
            continue;
        }
        // While the leader answers, a thread must stand by to take its
        // place, whatever is queued: accepting and reading never wait for
        // the tools.
        if (!standbyPresent && (vacant || jobs.empty())) {
            standbyPresent = true;
            const bool takeLead = standBy(lock);
            standbyPresent = false;
            if (stopping.load()) return;
            if (takeLead) {
                // The leader's answer is taking long: lead in its place,
                // and let another thread stand by.
                vacant = false;
                leaderPresent = true;
                ensureStandby();
                wakeForJobs();
                leadWhileQuick(lock);
            }
            continue;
        }
        if (!jobs.empty()) {
            Job job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            runJob(std::move(job));
            lock.lock();
            continue;
        }
        ++idleFollowers;
        followersWake.wait(lock, [this] {
            return stopping.load() || !jobs.empty() || (!leaderPresent && !vacant) || !standbyPresent;
        });
        --idleFollowers;
    }
}

void Run::leadWhileQuick(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        lock.unlock();
        std::optional<Job> mine = lead();
        lock.lock();
        if (!mine || stopping.load()) {
            leaderPresent = false;
            followersWake.notify_all();
            standbyWake.notify_all();
            return;
        }
        if (!standbyPresent && idleFollowers == 0 && threads.size() >= maxThreads()) {
            // No thread could take over during a slow answer: keep leading,
            // and the request waits for the first thread that is free.
            jobs.push_back(std::move(*mine));
            continue;
        }
        // Answer this pass's requests one after another while each is
        // quick; once one is slow the standby leads and wakes threads for
        // the rest.
        Job current = std::move(*mine);
        for (;;) {
            leaderPresent = false;
            vacant = true;
            ensureStandby();
            const std::uint64_t vacancy = ++vacancies;
            if (standbyAsleep) standbyWake.notify_one();
            lock.unlock();
            runJob(std::move(current));
            lock.lock();
            // Another thread took the lead meanwhile (and may have left it
            // vacant in turn): it is not this thread's to take back.
            if (!vacant || vacancies != vacancy) return;
            // The next queued request only while a thread stands by to take
            // over should it be slow.
            if (jobs.empty() || !standbyPresent || stopping.load()) break;
            current = std::move(jobs.front());
            jobs.pop_front();
        }
        vacant = false;
        leaderPresent = true;
        wakeForJobs();
    }
}

// With `mutex` held: wakes idle threads, or starts new ones while below the
// bound, for the queued requests.
void Run::wakeForJobs() {
    if (jobs.empty() || stopping.load()) return;
    for (std::size_t spare = idleFollowers; spare < jobs.size() && threads.size() < maxThreads(); ++spare) {
        threads.emplace_back([this] { follow(); });
    }
    followersWake.notify_all();
}

// With `mutex` held: makes sure a thread stands by, waking an idle one or
// starting one while below the bound.
void Run::ensureStandby() {
    if (standbyPresent || stopping.load()) return;
    if (idleFollowers > 0) {
        followersWake.notify_one();
    } else if (threads.size() < maxThreads()) {
        threads.emplace_back([this] { follow(); });
    }
}

bool Run::standBy(std::unique_lock<std::mutex>& lock) {
    std::uint64_t seen = vacancies;
    bool seenVacant = vacant;
    for (;;) {
        if (stopping.load()) return false;
        if (!leaderPresent && !vacant) return false;  // the lead is free: take it as a follower
        if (vacancies == seen && !vacant && !seenVacant) {
            // Nothing happened since the last look: sleep until the next vacancy.
            standbyAsleep = true;
            standbyWake.wait(lock, [&] { return stopping.load() || vacancies != seen || (!leaderPresent && !vacant); });
            standbyAsleep = false;
        } else {
            standbyWake.wait_for(lock, kStandbyDelay);
        }
        if (stopping.load()) return false;
        if (vacant && seenVacant && vacancies == seen) return true;  // one vacancy outlasted a look
        seen = vacancies;
        seenVacant = vacant;
    }
}

std::optional<Job> Run::lead() {
    std::vector<epoll_event>& events = eventBuffer;
    while (!stopping.load()) {
        const TimePoint before = options.now();
        const bool acceptOpen = before >= acceptPausedUntil;
        if (acceptOpen && !listenWatched) watch(listenFd, kListenTag, EPOLLIN, listenWatched);
        if (!acceptOpen && listenWatched) unwatch(listenFd, listenWatched);
        std::optional<TimePoint> nextDeadline;
        if (!acceptOpen) nextDeadline = acceptPausedUntil;
        if (!deadlines.empty() && (!nextDeadline || deadlines.begin()->first < *nextDeadline)) {
            nextDeadline = deadlines.begin()->first;
        }
        int timeout = -1;
        if (nextDeadline) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - before).count();
            timeout = static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
        }
        int count = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), timeout);
        if (count < 0) {
            if (errno != EINTR) break;
            count = 0;
        }

        std::uint64_t wakeSeen;
        {
            std::lock_guard lock(observed.mutex);
            wakeSeen = observed.wakeRequests;
        }
        const TimePoint now = options.now();
        bool listenReady = false;
        for (int i = 0; i < count; ++i) {
            if (events[static_cast<std::size_t>(i)].data.u64 == kWakeTag) {
                std::uint64_t value;
                [[maybe_unused]] ssize_t n = ::read(wakeFd, &value, sizeof value);
            } else if (events[static_cast<std::size_t>(i)].data.u64 == kListenTag) {
                listenReady = true;
            }
        }
        if (stopping.load()) break;
        collectFinished(now);
        // What has arrived on the open connections is read before newcomers
        // are accepted, since a newcomer at the cap may take the slot of one
        // whose head is still unread.
        for (int i = 0; i < count && !stopping.load(); ++i) {
            const std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
            if (tag == kWakeTag || tag == kListenTag) continue;
            auto it = connections.find(tag);
            if (it == connections.end()) continue;
            Connection& connection = it->second;
            connection.armed = false;  // a one-shot event was delivered
            if (connection.phase == Phase::writing) {
                onWritable(connection, now);
            } else if (connection.phase != Phase::handling) {
                onReadable(tag, now);
            }
            it = connections.find(tag);
            if (it != connections.end() && it->second.phase != Phase::handling) arm(it->second);
        }
        // A pause that ended during this wait is over now, not a pass later.
        if (listenReady || (!acceptOpen && now >= acceptPausedUntil)) acceptAll(now);
        while (!deadlines.empty() && deadlines.begin()->first <= now) closeConnection(deadlines.begin()->second);
        publishOpenCount();
        {
            std::lock_guard lock(observed.mutex);
            observed.wakesHandled = wakeSeen;
        }
        observed.changed.notify_all();
        // A stop drops what this pass completed: its connections are closed
        // with the run, and nothing is queued that a thread could still take.
        if (stopping.load()) break;
        if (ready.empty()) continue;
        // The first request goes with this thread, the others to the queue,
        // where idle threads answer them meanwhile: alone, this thread
        // cannot keep up with many clients, since sending an answer costs
        // more than reading its request.
        std::optional<Job> mine = std::move(ready.front());
        if (ready.size() > 1) {
            std::lock_guard lock(mutex);
            for (std::size_t i = 1; i < ready.size(); ++i) jobs.push_back(std::move(ready[i]));
            wakeForJobs();
        }
        ready.clear();
        return mine;
    }
    return std::nullopt;
}

void Run::acceptAll(TimePoint now) {
    // A bounded number a pass, so that a flood of connects holds up neither
    // the connections already open nor a stop; the rest wait for the next.
    for (int accepted = 0; accepted < kAcceptsPerPass && !stopping.load(); ++accepted) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (isOutOfDescriptors(errno)) acceptPausedUntil = now + options.acceptBackoff;
            return;
        }
        // Threads that answer requests finish without the leader, so some
        // connections counted here may already be done; settle those before
        // refusing anyone.
        if (openSockets.load() >= options.maxConnections) collectFinished(now);
        if (openSockets.load() >= options.maxConnections && !freeASlot(now)) {
            refuseBusy(fd, now);
            continue;
        }
        openSockets.fetch_add(1);
        Connection connection;
        connection.fd = fd;
        connection.id = nextID++;
        connection.deadline = now + options.requestTimeout;
        auto [it, inserted] = connections.emplace(connection.id, std::move(connection));
        updateYieldable(it->second);
        deadlines.insert({it->second.deadline, it->first});
        // Clients send at once: reading now saves a pass of the loop, and a
        // request read whole here never joins the epoll set.
        const std::uint64_t id = it->first;
        onReadable(id, now);
        it = connections.find(id);
        if (it != connections.end() && it->second.phase == Phase::reading) arm(it->second);
    }
}

bool Run::onReadable(std::uint64_t id, TimePoint now) {
    bool progressed = false;
    for (int read = 0; read < kReadsPerPass; ++read) {
        auto it = connections.find(id);
        if (it == connections.end()) return true;  // ended by what was read
        Connection& connection = it->second;
        if (connection.phase != Phase::reading && connection.phase != Phase::draining) break;
        if (!readOnce(connection, now)) break;
        progressed = true;
    }
    return progressed;
}

// One read; true when it read something or ended the connection.
bool Run::readOnce(Connection& connection, TimePoint now) {
    if (connection.phase == Phase::draining) {
        char scratch[16 * 1024];
        ssize_t n = ::recv(connection.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
        if (n <= 0 || (connection.drained += static_cast<std::size_t>(n)) > kMaxDrainBytes) {
            closeConnection(connection.id);
        }
        return true;
    }
    if (connection.waitingToRead) return false;
    std::size_t want = kHeadReadChunk;
    if (connection.head) want = std::min(kBodyReadChunk, connection.bodyLength - connection.head->body.size());
    // Read into the leader's buffer and keep only what came, so a
    // connection holds no more memory than its peer has sent.
    ssize_t n = ::recv(connection.fd, readBuffer.data(), std::min(want, readBuffer.size()), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) {
        // The peer ended its side, or the connection failed, before a whole request.
        closeConnection(connection.id);
        return true;
    }
    std::string& into = connection.head ? connection.head->body : connection.buffer;
    into.append(readBuffer.data(), static_cast<std::size_t>(n));
    if (!connection.received) {
        connection.received = true;
        updateYieldable(connection);
    }
    advanceRequest(connection, now);
    return true;
}

void Run::advanceRequest(Connection& connection, TimePoint now) {
    if (!connection.headComplete) {
        // Only the new bytes, and the three before them that may start the
        // terminator, are searched.
        const std::size_t from = connection.scanned >= 3 ? connection.scanned - 3 : 0;
        const std::size_t end = connection.buffer.find("\r\n\r\n", from);
        connection.scanned = connection.buffer.size();
        if (end == std::string::npos) {
            if (connection.buffer.size() >= options.maxHeadBytes) respondEarly(connection, 431, now);
            return;
        }
        if (end + 4 > options.maxHeadBytes) {
            respondEarly(connection, 431, now);
            return;
        }
        connection.headComplete = true;
        updateYieldable(connection);
        auto head = HTTPHead::parse(std::string_view(connection.buffer).substr(0, end));
        if (!head) {
            respondEarly(connection, 400, now);
            return;
        }
        const auto lengths = head->request.headerValues("content-length");
        const bool conflicting =
            std::any_of(lengths.begin(), lengths.end(), [&](const auto& value) { return value != lengths.front(); });
        switch (head->contentLengthKind) {
            case HTTPHead::ContentLength::absent: break;
            case HTTPHead::ContentLength::valid:
                if (head->contentLength > options.maxBodyBytes) {
                    respondEarly(connection, 413, now);
                    return;
                }
                connection.bodyLength = static_cast<std::size_t>(head->contentLength);
                break;
            case HTTPHead::ContentLength::tooLarge: respondEarly(connection, 413, now); return;
            case HTTPHead::ContentLength::negative:
            case HTTPHead::ContentLength::invalid: respondEarly(connection, 400, now); return;
        }
        if (conflicting) {
            respondEarly(connection, 400, now);
            return;
        }
        // Before any of the body is kept: a peer without the token must not
        // make the server hold its body.
        if (auto refusal = guard->refusal(head->request)) {
            respondEarly(connection, *refusal, now);
            return;
        }
        // The body gets exactly its room, and the head's bytes go.
        HTTPRequest& request = connection.head.emplace(std::move(head->request));
        request.body.reserve(connection.bodyLength);
        request.body.append(connection.buffer, end + 4, connection.bodyLength);
        std::string().swap(connection.buffer);
        if (connection.bodyLength >= kLargeBodyBytes) {
            connection.large = true;
            largeRequests.fetch_add(1);
            if (request.body.size() < connection.bodyLength) beginLargeBody(connection);
        }
    }
    if (connection.head->body.size() < connection.bodyLength) return;
    endLargeBody(connection.id);
    HTTPRequest request = std::move(*connection.head);
    connection.head.reset();
    dispatch(connection, std::move(request));
}

void Run::respondEarly(Connection& connection, const HTTPResponse& response, TimePoint now) {
    std::string().swap(connection.buffer);
    startWriting(connection, response.rawBytes(), now);
}

bool Run::freeASlot(TimePoint now) {
    while (!yieldable.empty()) {
        const auto [rank, id] = *yieldable.begin();
        Connection& connection = connections.at(id);
        if (rank != kAnswered) {
            // What has arrived counts before the slot goes: a peer that has
            // sent its head in time keeps it. Workers change the count of
            // open sockets meanwhile: a closed connection is one gone from
            // the table.
            if (onReadable(id, now)) {
                if (!connections.contains(id)) return true;
                continue;
            }
            answerBusy(connection, now);
            return true;
        }
        linger(connection, now);
        return true;
    }
    return false;
}

void Run::refuseBusy(int fd, TimePoint now) {
    Connection refused;
    refused.fd = fd;
    refused.id = nextID++;
    refused.lingering = true;
    refused.lingerOrder = nextLingerOrder++;
    auto [it, inserted] = connections.emplace(refused.id, std::move(refused));
    lingering.insert({it->second.lingerOrder, it->first});
    answerBusy(it->second, now);
}

// Tells a connection without a slot, or one giving its slot up, to come
// back later, and lets it linger until its peer has read that.
void Run::answerBusy(Connection& connection, TimePoint now) {
    HTTPResponse busy = HTTPResponse::status(503);
    busy.headers.emplace("Retry-After", kBusyRetryAfter);
    const std::string bytes = busy.rawBytes();
    std::string().swap(connection.buffer);
    // A fresh socket's buffer takes these few bytes at once; one that does
    // not is a peer not worth waiting for.
    if (sendSome(connection.fd, bytes) != static_cast<ssize_t>(bytes.size())) {
        closeConnection(connection.id);
        return;
    }
    ::shutdown(connection.fd, SHUT_WR);
    setPhase(connection, Phase::draining, now);
    linger(connection, now);
}

// Moves an answered connection out of the slots. At the bound, the oldest
// lingering one is closed once what it sent is read, which resets it only
// if its peer still sends.
void Run::linger(Connection& connection, TimePoint now) {
    const std::uint64_t id = connection.id;
    if (!connection.lingering) {
        connection.lingering = true;
        connection.lingerOrder = nextLingerOrder++;
        openSockets.fetch_sub(1);
        lingering.insert({connection.lingerOrder, id});
        updateYieldable(connection);
    }
    onReadable(id, now);
    while (lingering.size() > kMaxLingering) {
        const std::uint64_t oldest = lingering.begin()->second;
        onReadable(oldest, now);
        closeConnection(oldest);
    }
}

void Run::startWriting(Connection& connection, std::string bytes, TimePoint now) {
    setPhase(connection, Phase::writing, now);
    connection.output = std::move(bytes);
    connection.written = 0;
    onWritable(connection, now);
}

void Run::onWritable(Connection& connection, TimePoint now) {
    ssize_t n = sendSome(connection.fd, std::string_view(connection.output).substr(connection.written));
    if (n < 0) {
        closeConnection(connection.id);
        return;
    }
    connection.written += static_cast<std::size_t>(n);
    if (connection.written == connection.output.size()) {
        ::shutdown(connection.fd, SHUT_WR);
        startDraining(connection, now);
    }
}

void Run::startDraining(Connection& connection, TimePoint now) {
    std::string().swap(connection.output);
    setPhase(connection, Phase::draining, now);
}

void Run::dispatch(Connection& connection, HTTPRequest request) {
    setPhase(connection, Phase::handling, options.now());
    ready.push_back({connection.id, connection.fd, std::move(request), connection.large});
    connection.large = false;  // the job ends it
}

void Run::runJob(Job job) {
    std::string bytes;
    {
        // The request was let through at its head; it and the response are
        // freed before a burst's memory is given back.
        const HTTPRequest request = std::move(job.request);
        HTTPResponse response;
        try {
            response = handler(request, handlerStop.get_token());
        } catch (...) {
            response = HTTPResponse::status(500);
        }
        // The leader leaves a connection alone while its request is answered,
        // so this thread may write to it; what does not fit now goes back to
        // the leader.
        bytes = response.rawBytes();
    }
    // A peer that has sent nothing beyond its request is done once it has
    // its answer and may connect again at once, so its slot is given back
    // before the answer goes out. With nothing unread, closing cannot reset
    // the connection before the peer has read the answer.
    int pending = 0;
    const bool drain = ::ioctl(job.fd, FIONREAD, &pending) != 0 || pending > 0;
    if (!drain) openSockets.fetch_sub(1);
    ssize_t sent = sendSome(job.fd, bytes);
    std::string remaining = sent < 0 ? std::string() : bytes.substr(static_cast<std::size_t>(sent));
    std::string().swap(bytes);
    // Before the close, so that a peer that has read its answer to the end
    // finds the memory given back.
    if (job.large) endLargeRequest();
    bool closed = false;
    if (!drain && sent >= 0 && remaining.empty()) {
        ::close(job.fd);
        closed = true;
    } else {
        if (!drain) openSockets.fetch_add(1);
        if (sent >= 0 && remaining.empty()) ::shutdown(job.fd, SHUT_WR);
    }
    {
        std::lock_guard lock(finishedMutex);
        finished.push_back({job.id, std::move(remaining), sent < 0, drain, closed});
    }
    if (closed) {
        // The leader only has to forget the connection, which its next pass
        // does; waking it now would cost every request a wake-up.
        publishOpenCount();
    } else {
        signal();
    }
}

void Run::collectFinished(TimePoint now) {
    std::vector<Finished> done;
    {
        std::lock_guard lock(finishedMutex);
        done.swap(finished);
    }
    for (auto& item : done) {
        auto it = connections.find(item.id);
        if (it == connections.end()) continue;
        if (item.closed) {
            connections.erase(it);
        } else if (item.failed) {
            closeConnection(item.id);
        } else if (item.remaining.empty()) {
            startDraining(it->second, now);
        } else {
            startWriting(it->second, std::move(item.remaining), now);
        }
    }
}

void Run::open(int port) {
    int lastError = 0;
    int fd = -1;
    for (int attempt = 0; attempt < std::max(1, options.bindAttempts); ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(options.bindRetryDelay);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Lets a restarted server take its port back from connections in
        // TIME_WAIT; unlike SO_REUSEPORT it never lets a second listener share it.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // Accepted connections inherit it: no call per connection.
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            break;
        }
        lastError = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) throw std::system_error(lastError, std::generic_category(), "bind 127.0.0.1:" + std::to_string(port));

    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = ntohs(bound.sin_port);

    BearerToken token = BearerToken::generate();
    try {
        token.writeFile(options.tokenFile);
    } catch (...) {
        ::close(fd);
        throw;
    }
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (wakeFd < 0 || epollFd < 0) {
        int error = errno;
        ::close(fd);
        for (int* own : {&wakeFd, &epollFd}) {
            if (*own >= 0) ::close(*own);
            *own = -1;
        }
        ::unlink(options.tokenFile.c_str());
        throw std::system_error(error, std::generic_category(), "epoll");
    }
    bool wakeWatched = false;
    watch(wakeFd, kWakeTag, EPOLLIN, wakeWatched);
    listenFd = fd;
    guard = std::make_unique<RequestGuard>(boundPort, std::move(token));
    std::lock_guard lock(mutex);
    threads.emplace_back([this] { follow(); });
}

void Run::close() {
    std::vector<std::thread> running;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        running.swap(threads);  // none is added once stopping
    }
    handlerStop.request_stop();
    signal();
    standbyWake.notify_all();
    followersWake.notify_all();
    // Threads answering a request finish it first; once every thread is
    // joined, no one touches a descriptor and all can be closed. Requests
    // still queued go with this run, unanswered.
    for (auto& thread : running) thread.join();
    for (const auto& item : finished) {
        if (item.closed) connections.erase(item.id);
    }
    for (auto& [id, connection] : connections) ::close(connection.fd);
    connections.clear();
    // Requests dropped unanswered still counted; no thread is left to end them.
    if (largeRequests.exchange(0) > 0) orlim::releaseFreeMemory();
    ::close(listenFd);
    ::close(wakeFd);
    ::close(epollFd);
    listenFd = wakeFd = epollFd = -1;
    ::unlink(options.tokenFile.c_str());
}

MinimalHTTPServer::MinimalHTTPServer(Handler handler, Options options)
    : m_impl(std::make_unique<Impl>(std::move(handler), std::move(options))) {}

MinimalHTTPServer::~MinimalHTTPServer() { stop(); }

void MinimalHTTPServer::start(int port) {
    std::lock_guard lifecycle(m_impl->lifecycle);
    Impl& impl = *m_impl;
    if (impl.listening.load()) return;
    if (port < 0 || port > 65535) throw JamfToolError("Invalid port " + std::to_string(port) + ".");
    // Bodies of up to 8 MiB come and go in bursts; left to itself glibc would
    // keep each thread's share of a burst resident for good.
    orlim::useBoundedHeapSettings();
    auto run = std::make_unique<Run>(impl.handler, impl.options, impl.observed);
    run->open(port);
    impl.boundPort = run->boundPort;
    impl.run = std::move(run);
    impl.listening = true;
}

void MinimalHTTPServer::stop() {
    std::lock_guard lifecycle(m_impl->lifecycle);
    Impl& impl = *m_impl;
    if (!impl.listening.load()) return;
    impl.run->close();
    impl.run.reset();
    impl.boundPort = 0;
    impl.listening = false;
    {
        std::lock_guard lock(impl.observed.mutex);
        impl.observed.openCount = 0;
    }
    impl.observed.changed.notify_all();
}

bool MinimalHTTPServer::isListening() const { return m_impl->listening.load(); }
std::uint16_t MinimalHTTPServer::port() const { return m_impl->boundPort.load(); }
const std::filesystem::path& MinimalHTTPServer::tokenFile() const { return m_impl->options.tokenFile; }

std::size_t MinimalHTTPServer::openConnections() const {
    std::lock_guard lock(m_impl->observed.mutex);
    return m_impl->observed.openCount;
}

std::optional<std::filesystem::path> MinimalHTTPServer::defaultTokenFile() {
    constexpr const char* kFolder = "Velto-MCP";
    const auto absolute = [](const char* variable) -> std::optional<std::filesystem::path> {
        const char* value = std::getenv(variable);
        if (value == nullptr || value[0] != '/') return std::nullopt;
        return std::filesystem::path(value);
    };
    if (auto runtime = absolute("XDG_RUNTIME_DIR")) return *runtime / kFolder / "token";
    if (auto cache = absolute("XDG_CACHE_HOME")) return *cache / kFolder / "token";
    if (auto home = absolute("HOME")) return *home / ".cache" / kFolder / "token";
    return std::nullopt;
}

void MinimalHTTPServer::waitForOpenConnectionsForTesting(std::size_t count) const {
    Observed& observed = m_impl->observed;
    std::unique_lock lock(observed.mutex);
    observed.changed.wait(lock, [&] { return observed.openCount == count; });
}

void MinimalHTTPServer::wakeForTesting() {
    Observed& observed = m_impl->observed;
    std::uint64_t request;
    {
        std::lock_guard lock(observed.mutex);
        request = ++observed.wakeRequests;
    }
    {
        std::lock_guard lifecycle(m_impl->lifecycle);
        if (m_impl->run) m_impl->run->signal();
    }
    std::unique_lock lock(observed.mutex);
    observed.changed.wait(lock, [&] { return observed.wakesHandled >= request || !m_impl->listening.load(); });
}

}  // namespace brevor
