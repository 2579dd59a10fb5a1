#include "dispatch.hpp"

#include <array>
#include <string_view>

#include "arguments.hpp"
#include "command_failure.hpp"
#include "commands.hpp"
#include "key_files.hpp"
#include "usage.hpp"

namespace velto::cli {

namespace {

using Command = int (*)(const Arguments&, std::ostream&);

struct Entry {
    std::string_view name;
    Command run;
};

// Matched in this order, exactly and case-sensitively.
constexpr std::array<Entry, 9> kCommands{{
    {"encrypt", encryptCommand},
    {"key-info", keyInfoCommand},
    {"keys", keysCommand},
    {"decrypt", decryptCommand},
    {"list", listCommand},
    {"verify", verifyCommand},
    {"gc", gcCommand},
    {"pack", packCommand},
    {"report", reportCommand},
}};

// The commands that work on every backup of a folder, so an encrypted folder
// must open before they start. list, verify and report open each backup as
// it needs: a plain backup in an encrypted folder needs no key.
constexpr std::array<std::string_view, 2> kFolderCommands{"gc", "pack"};
constexpr std::array<std::string_view, 3> kHelp{"-h", "--help", "help"};

bool contains(const auto& list, std::string_view word) {
    for (std::string_view entry : list) {
        if (entry == word) {
            return true;
        }
    }
    return false;
}

int run(const std::vector<std::string>& argv, std::ostream& out) {
    if (argv.empty()) {
        out << kUsage << '\n';
        return 0;
    }
    const std::string& command = argv.front();
    const Arguments arguments(std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (contains(kFolderCommands, command)) {
        // Without a folder the command itself says what is missing.
        if (std::optional<std::string> folder = arguments.operand(0)) {
            unlockIfRequested(*folder, arguments.option("--key"));
        }
    }
    for (const Entry& entry : kCommands) {
        if (entry.name == command) {
            return entry.run(arguments, out);
        }
    }
    if (contains(kHelp, command)) {
        out << kUsage << '\n';
        return 0;
    }
    fail("unknown command " + command + "\n" + std::string(kUsage));
}

}  // namespace

int dispatch(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    int status = 1;
    std::optional<std::string> failure;
    try {
        status = run(arguments, out);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unexpected error";
    }
    out.flush();
    if (failure) {
        err << "veltoctl: " << *failure << '\n';
        err.flush();
        return 1;
    }
    return status == 0 && out ? 0 : 1;
}

}  // namespace velto::cli
