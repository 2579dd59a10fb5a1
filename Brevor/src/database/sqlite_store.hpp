// The one SQLite connection of a container, its prepared statements and the
// statement texts built from the schema (only our own identifiers ever go
// into SQL; every value is a bound parameter). Callers hold mutex() around
// every use; the connection is opened without SQLite's own locking.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "brevor/database/model_entity.hpp"
#include "brevor/database/persistence_error.hpp"

namespace brevor::detail {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}

    // Binds values to the parameters 1..n; text and bytes are not copied and
    // must live until the statement is reset.
    void bind(int index, const ModelValue& value);
    // True while a row is ready; throws PersistenceError on failure.
    bool step();
    ModelValue column(int index) const;
    std::int64_t columnInt64(int index) const { return sqlite3_column_int64(m_statement, index); }
    void reset();
    sqlite3_stmt* handle() const { return m_statement; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

// Resets the statement on every way out, so a failed save leaves no
// statement in progress and no value bound.
class StatementUse {
public:
    explicit StatementUse(SqliteStatement& statement) : m_statement(statement) {}
    ~StatementUse() { m_statement.reset(); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    SqliteStatement* operator->() { return &m_statement; }

private:
    SqliteStatement& m_statement;
};

class SqliteStore {
public:
    SqliteStore(ModelSchema schema, std::optional<std::filesystem::path> path, std::chrono::milliseconds busyTimeout);
    ~SqliteStore();
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const ModelSchema& schema() const { return m_schema; }
    const std::optional<std::filesystem::path>& path() const { return m_path; }
    std::mutex& mutex() { return m_mutex; }

    // Runs statements that take no values; throws PersistenceError.
    void execute(const std::string& sql);
    // Ends an open transaction without its changes; a failure is ignored,
    // since SQLite has then rolled back already.
    void rollbackQuietly() { sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr); }
    // The prepared statement for `sql`, prepared once per connection.
    SqliteStatement& statement(const std::string& sql);

    // The statements a save runs, prepared once per entity.
    enum class Write { insert, update, remove };
    SqliteStatement& writeStatement(const ModelEntity& entity, Write kind);

    // "SELECT rowid, <every column> FROM <entity>" and the statements a save
    // runs, by entity.
    static std::string selectSQL(const ModelEntity& entity, const std::vector<std::size_t>& equalColumns);
    static std::string insertSQL(const ModelEntity& entity);
    static std::string updateSQL(const ModelEntity& entity);
    static std::string deleteSQL(const ModelEntity& entity);
    static std::string createTableSQL(const ModelEntity& entity);

    [[noreturn]] void fail(const std::string& step, PersistenceError::Case errorCase = PersistenceError::Case::statementFailed) const;

private:
    void openFile(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout);
    void openMemory();
    // Throws unless the file, by its application id, version and contents,
    // is a store of ours (true) or empty (false).
    bool isOurs(std::int64_t applicationID, std::int64_t version, std::int64_t objects) const;
    // What a read that cannot write finds in an existing file.
    enum class Found {
        ours,
        empty,       // no application id, version or table: ours to set up
        unreadable,  // opened, but its first page or schema did not read
        unopened,    // cannot be opened to be read; the read-write open says why
    };
    // Refuses another program's file or a newer store on a read that cannot
    // write to it; `reason` says why an unreadable file did not read.
    Found checkReadOnly(const std::filesystem::path& file, std::string& reason) const;
    // Settles what that read leaves open from the log and journal beside
    // the file, so the read-write open never decides about a file that may
    // be another program's or damaged; throws rather than open such a file.
    Found checkWithoutWriting(const std::filesystem::path& file) const;
    void checkOrInitialise(std::chrono::milliseconds busyTimeout);
    void useWriteAheadLog(std::chrono::milliseconds busyTimeout);
    void createTables();

    ModelSchema m_schema;
    std::optional<std::filesystem::path> m_path;
    sqlite3* m_db = nullptr;
    std::map<std::string, SqliteStatement, std::less<>> m_statements;  // finalised by the destructor
    std::map<std::pair<const ModelEntity*, Write>, SqliteStatement*> m_writeStatements;
    std::mutex m_mutex;
};

}  // namespace brevor::detail
