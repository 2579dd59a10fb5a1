// Starts the fake Jamf Pro server on 127.0.0.1 until interrupted, and prints
// where it listens and which client credentials it accepts.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "testsupport/fake_jamf_server.hpp"

namespace {

void usage() {
    std::cerr << "usage: fake-jamf [--port N] [--client-id ID] [--client-secret SECRET] [--expires-in SECONDS]\n";
}

}  // namespace

int main(int argc, char** argv) {
    velto::testing::FakeJamfServer::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (i + 1 >= argc) {
            usage();
            return 2;
        }
        std::string value = argv[++i];
        try {
            if (arg == "--port") {
                options.port = static_cast<std::uint16_t>(std::stoul(value));
            } else if (arg == "--client-id") {
                options.clientId = value;
            } else if (arg == "--client-secret") {
                options.clientSecret = value;
            } else if (arg == "--expires-in") {
                options.expiresIn = std::stoll(value);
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
        server.route("GET", "/api/v1/jamf-pro-version",
                     velto::testing::FakeResponse::json(R"({"version":"11.0.0-fake"})"));
        std::cout << "URL: " << server.baseUrl() << "\n"
                  << "Client ID: " << server.clientId() << "\n"
                  << "Client secret: " << server.clientSecret() << "\n"
                  << std::flush;
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    } catch (const std::exception& error) {
        std::cerr << "fake-jamf: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
