// Starts the fake Jamf Pro server on 127.0.0.1 with a generated data set until
// interrupted, and prints where it listens and which client credentials it
// accepts. "--computers 10000 --policies 2000" sets the number of objects of a
// section (section ids, or the same words with hyphens); "--objects N" that of
// every section not named.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "testsupport/fake_jamf_dataset.hpp"
#include "testsupport/fake_jamf_server.hpp"

namespace {

// Printed to stderr; `--help` or `-h` then exits 0, and any bad argument exits 2.
void usage() {
    std::cerr << "usage: fake-jamf [--port N] [--client-id ID] [--client-secret SECRET] [--expires-in SECONDS]\n"
                 "                 [--latency-ms N] [--threads N]\n"
                 "                 [--seed N] [--objects N] [--<section id> N]... [--no-package-files]\n";
}

// "mobile-devices" -> "mobileDevices".
std::string camelCase(std::string_view words) {
    // Drops each hyphen and raises the next character only if it is a lower-case ASCII letter, so
    // "--mobile-devices" gives "mobileDevices" and "a--b" gives "aB". In "x-1y", the digit after
    // the hyphen stays as it is and the raise is used up, so the result is "x1y".
    std::string out;
    bool upper = false;
    for (char c : words) {
        if (c == '-') {
            upper = true;
        } else {
            out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return out;
}

bool isSectionOption(const std::string& name) {
    // Account groups are accepted as a section option even though they are checked apart from the
    // `sections()` list.
    if (name == velto::testing::FakeJamfDataset::kAccountGroups) return true;
    for (const auto& id : velto::testing::FakeJamfDataset::sections()) {
        if (id == name) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    velto::testing::FakeJamfServer::Options options;
    velto::testing::FakeJamfDataset::Options data;
    // Each pass reads one option, and its value if it has one, so `i` moves on by one or two.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        // This is the only option without a value, so it is handled before the check that a value
        // follows.
        if (arg == "--no-package-files") {
            data.packageFiles = false;
            continue;
        }
        // Every other option needs a value; a trailing option such as "--port" with nothing after
        // it exits 2.
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        std::string value = argv[++i];
        // `stoul`, `stoll` and `stoull` throw on a value that is not a number or is out of range;
        // the catch below turns that into usage and exit 2.
        try {
            if (arg == "--port") {
                options.port = static_cast<std::uint16_t>(std::stoul(value));
            } else if (arg == "--client-id") {
                options.clientId = value;
            } else if (arg == "--client-secret") {
                options.clientSecret = value;
            } else if (arg == "--expires-in") {
                options.expiresIn = std::stoll(value);
            } else if (arg == "--latency-ms") {
                options.replyDelay = std::chrono::milliseconds(std::stoll(value));
            } else if (arg == "--threads") {
                options.threads = std::stoul(value);
            } else if (arg == "--seed") {
                data.seed = std::stoull(value);
            } else if (arg == "--objects") {
                data.defaultCount = std::stoll(value);
            } else if (arg.starts_with("--") && isSectionOption(camelCase(arg.substr(2)))) {
                data.counts[camelCase(arg.substr(2))] = std::stoll(value);
            } else {
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            usage();
            return 2;
        }
    }

    // Block the stop signals before the server's threads start, so only
    // sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        velto::testing::FakeJamfServer server(options);
        velto::testing::FakeJamfDataset dataset(server, data);
        std::cout << "URL: " << server.baseUrl() << "\n"
                  << "Client ID: " << server.clientId() << "\n"
                  << "Client secret: " << server.clientSecret() << "\n"
                  << std::flush;
        int received = 0;
        // Blocks until SIGINT or SIGTERM arrives. The signal's number is not used, and either one
        // ends with exit 0.
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& error) {
        // A failure while building the server or data set, or while stopping, is reported here and
        // exits 1.
        std::cerr << "fake-jamf: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
