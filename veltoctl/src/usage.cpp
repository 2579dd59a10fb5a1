/*
 * The one help text of the tool, printed for no arguments, for help and after an unknown command.
 * It is a string view over a literal with static storage, so it never dangles. It has no final
 * line break; printers add one.
 */
#include "usage.hpp"

namespace velto::cli {

// The report default writes into the backup's own folder, and sealed there when the backup is
// encrypted. --out writes plain copies elsewhere. The --key note holds for all five folder
// commands, though only gc and pack unlock before they start.
const std::string_view kUsage =
    "usage: veltoctl <command> [options]\n"
    "\n"
    "  encrypt --cert <org.cert.pem> [secret]    Encrypt a client secret for a managed policy\n"
    "                                            (VELTO-ENC:v1). Reads the secret from stdin\n"
    "                                            when omitted (keeps it out of shell history).\n"
    "  key-info --cert <org.cert.pem>            Key ID and public key (for Tools/encrypt.html)\n"
    "  keys                                      Key IDs of the organisation identities this user can use\n"
    "  decrypt --key <org.key.pem> [value]       Decrypt a value offline to test an org key\n"
    "  list <instance folder>                    Backups of one instance\n"
    "  verify <instance folder> [backup ID]      Check that every object and file of a backup exists\n"
    "                                            and is intact (default: the newest backup)\n"
    "  gc <instance folder>                      Delete store content no backup references\n"
    "  pack <instance folder>                    Move single object files into one pack file\n"
    "                                            (far fewer files in OneDrive/SharePoint folders)\n"
    "  report <instance folder> [backup ID] [--out <dir>]\n"
    "                                            Create the backup and security PDF reports\n"
    "                                            (default: into the backup's folder; sealed\n"
    "                                            there when the backup is encrypted)\n"
    "\n"
    "Encrypted backups are opened with the organisation key file (.pem) in /etc/velto/keys/\n"
    "or in keys/ of your Velto data folder (~/.local/share/Velto/keys/), or with\n"
    "  --key <org.key.pem>                       on list, verify, gc, pack and report.";

}  // namespace velto::cli
