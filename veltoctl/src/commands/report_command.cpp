#include "backup_operands.hpp"
#include "command_failure.hpp"
#include "commands.hpp"

namespace velto::cli {

// The PDF reports are not part of this build; the command says so rather
// than pretend. Its operands are still checked first, so a mistyped folder
// or backup ID is named as such.
int reportCommand(const Arguments& arguments, std::ostream&) {
    const BackupRepository repository(instanceFolder(arguments), kLockVersion);
    chosenBackup(repository, arguments);
    fail("reports are not available in this build of veltoctl");
}

}  // namespace velto::cli
