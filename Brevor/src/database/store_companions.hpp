// What the write-ahead log and the rollback journal beside a database file
// say about it, read without SQLite, so that a file SQLite could not settle
// on a read that cannot write is settled without SQLite writing anything.
// SQLite locks only the database and its shared memory, never these two, so
// reading them cannot drop a lock a connection of this process holds.
// Plain functions, safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace brevor::detail {

// What page 1 says of a database: its header and whether the schema's
// b-tree holds an entry.
struct FirstPage {
    bool isSQLite = false;  // starts with SQLite's header string
    std::int32_t applicationID = 0;
    std::int32_t userVersion = 0;
    bool hasTables = false;
};

// Page 1 as the log's last complete commit left it (frames are taken as
// SQLite's recovery takes them: matching salts, running checksums, up to
// the last commit); nothing when the log holds no committed page 1 or
// cannot be read.
std::optional<FirstPage> committedFirstPageInLog(const std::filesystem::path& log);

// False only when the journal cannot restore a page of the database:
// SQLite would not play it back (it does not start with a written header)
// or its transaction began on a database of no pages, or it is not there.
// True when it is there but cannot be read.
bool journalMayRestorePages(const std::filesystem::path& journal);

}  // namespace brevor::detail
