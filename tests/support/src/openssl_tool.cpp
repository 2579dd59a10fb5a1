/*
 * Runs the openssl command-line tool through the shell and returns its standard output. It throws
 * with the command and its captured standard error when the tool cannot start or exits with a
 * non-zero status. Every argument is single-quoted, standard input comes from /dev/null, and
 * standard error goes to a temporary file that is always removed.
 */
#include "testsupport/openssl_tool.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace velto::testing {

namespace {

// Wraps the word in single quotes, and each quote inside becomes '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s'.
std::string shellQuote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

}  // namespace

std::string runOpenssl(const std::vector<std::string>& arguments) {
    char errorPath[] = "/tmp/velto-openssl-stderr-XXXXXX";
    // mkstemp creates the file under a unique name, and it is closed at once because only its path
    // is handed to the shell.
    int errorFd = ::mkstemp(errorPath);
    if (errorFd < 0) {
        throw std::runtime_error("mkstemp failed");
    }
    ::close(errorFd);
    std::string command = "openssl";
    for (const auto& argument : arguments) {
        command += ' ';
        command += shellQuote(argument);
    }
    // With stdin from /dev/null, openssl gets end of input instead of waiting on a terminal if it
    // asks for anything.
    command += " 2>" + shellQuote(errorPath) + " </dev/null";

    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ::unlink(errorPath);
        throw std::runtime_error("cannot start openssl");
    }
    char buffer[4096];
    std::size_t n = 0;
    // Output is read to the end before pclose, so the exit status is collected only after the pipe
    // is drained.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    int status = ::pclose(pipe);
    std::ifstream errorFile(errorPath, std::ios::binary);
    std::ostringstream errors;
    errors << errorFile.rdbuf();
    ::unlink(errorPath);
    // pclose gives a wait status. A child killed by a signal fails WIFEXITED and counts as a
    // failure too.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("openssl failed: " + command + "\n" + errors.str());
    }
    return output;
}

}  // namespace velto::testing
