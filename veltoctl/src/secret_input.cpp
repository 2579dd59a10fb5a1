#include "secret_input.hpp"

#include <csignal>
#include <iostream>

#include <termios.h>
#include <unistd.h>

#include "command_failure.hpp"

namespace velto::cli {

namespace {

// The terminal's settings while echo is off, for a signal handler that must
// put them back before the process dies.
termios g_savedTerminal{};
constexpr int kRestoredSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

extern "C" void restoreTerminalAndReraise(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo is off for the object's life, and back on on every way out, a signal
// included.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
            return;
        }
        for (int signal : kRestoredSignals) {
            std::signal(signal, restoreTerminalAndReraise);
        }
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (m_active) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
        }
        for (int signal : kRestoredSignals) {
            std::signal(signal, SIG_DFL);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_active = false;
};

std::string readLine() {
    std::string line;
    if (::isatty(STDIN_FILENO)) {
        EchoOff quiet;
        std::getline(std::cin, line);
    } else {
        std::getline(std::cin, line);
    }
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

std::string readSecret(const std::optional<std::string>& given) {
    if (given && !given->empty()) {
        return *given;
    }
    std::string line = readLine();
    if (line.empty()) {
        fail("empty secret");
    }
    return line;
}

}  // namespace velto::cli
