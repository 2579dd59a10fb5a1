// veltoctl: seals and opens client secrets with the organisation key and
// maintains the backups of one instance folder, without talking to Jamf Pro.
#include <iostream>
#include <string>
#include <vector>

#include <veltocore/engine/backup_allocator.hpp>

#include "dispatch.hpp"

int main(int argc, char** argv) {
    velto::useBackupAllocatorSettings();
    velto::raiseOpenFileLimit();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return velto::cli::dispatch(arguments, std::cout, std::cerr);
}
