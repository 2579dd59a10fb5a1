#include "database/sqlite_store.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <orlim/fs/private_folder.hpp>

#include "brevor/database/model_container.hpp"

namespace brevor::detail {

namespace {

std::string quoted(const std::string& identifier) {
    return "\"" + identifier + "\"";
}

const char* columnType(ModelAttribute::Kind kind) {
    switch (kind) {
        case ModelAttribute::Kind::text:
        case ModelAttribute::Kind::uuid:
            return "TEXT";
        case ModelAttribute::Kind::integer:
        case ModelAttribute::Kind::boolean:
        case ModelAttribute::Kind::date:
            return "INTEGER";
        case ModelAttribute::Kind::bytes:
            return "BLOB";
    }
    return "BLOB";
}

std::string columnList(const ModelEntity& entity) {
    std::string list;
    for (const ModelAttribute& attribute : entity.attributes) {
        if (!list.empty()) list += ", ";
        list += quoted(attribute.name);
    }
    return list;
}

// Missing folders are made 0700, one by one, so none is ever wider for a
// moment; folders that exist are left as they are.
void makeFolders(const std::filesystem::path& folder) {
    try {
        orlim::fileio::makeMissingFolders(folder);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw PersistenceError(PersistenceError::Case::cannotOpen, "The store's folder " + failure.path1().string() +
                                                                       " cannot be created: " +
                                                                       std::strerror(failure.code().value()));
    }
}

}  // namespace

void SqliteStatement::bind(int index, const ModelValue& value) {
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(m_statement, index, *number);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        rc = sqlite3_bind_text64(m_statement, index, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else if (const auto* bytes = std::get_if<ModelBytes>(&value)) {
        // A zero-length blob, not null: present but empty bytes stay present.
        rc = bytes->empty() ? sqlite3_bind_zeroblob(m_statement, index, 0)
                            : sqlite3_bind_blob64(m_statement, index, bytes->data(), bytes->size(), SQLITE_STATIC);
    } else {
        rc = sqlite3_bind_null(m_statement, index);
    }
    if (rc != SQLITE_OK) {
        throw PersistenceError(PersistenceError::Case::statementFailed,
                               std::string("Binding a value failed: ") + sqlite3_errmsg(m_db));
    }
}

bool SqliteStatement::step() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw PersistenceError(PersistenceError::Case::statementFailed,
                           std::string("The database refused a statement: ") + sqlite3_errmsg(m_db));
}

ModelValue SqliteStatement::column(int index) const {
    switch (sqlite3_column_type(m_statement, index)) {
        case SQLITE_INTEGER:
            return ModelValue(static_cast<std::int64_t>(sqlite3_column_int64(m_statement, index)));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
            return ModelValue(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index))));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_statement, index));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index));
            return ModelValue(ModelBytes(data, data + size));
        }
        case SQLITE_FLOAT:
            return ModelValue(static_cast<std::int64_t>(sqlite3_column_double(m_statement, index)));
        default:
            return ModelValue();
    }
}

void SqliteStatement::reset() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

SqliteStore::SqliteStore(ModelSchema schema, std::optional<std::filesystem::path> path,
                         std::chrono::milliseconds busyTimeout)
    : m_schema(std::move(schema)), m_path(std::move(path)) {
    try {
        if (m_path) {
            openFile(*m_path, busyTimeout);
        } else {
            openMemory();
        }
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

SqliteStore::~SqliteStore() {
    for (auto& [sql, statement] : m_statements) {
        sqlite3_finalize(statement.handle());
    }
    sqlite3_close_v2(m_db);
}

void SqliteStore::fail(const std::string& step, PersistenceError::Case errorCase) const {
    const char* reason = m_db != nullptr ? sqlite3_errmsg(m_db) : "out of memory";
    throw PersistenceError(errorCase, step + ": " + reason);
}

void SqliteStore::execute(const std::string& sql) {
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("The database refused a statement");
    }
}

SqliteStatement& SqliteStore::statement(const std::string& sql) {
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &prepared, nullptr) != SQLITE_OK) {
            fail("Preparing a statement failed");
        }
        it = m_statements.emplace(sql, SqliteStatement(m_db, prepared)).first;
    }
    return it->second;
}

SqliteStatement& SqliteStore::writeStatement(const ModelEntity& entity, Write kind) {
    auto it = m_writeStatements.find({&entity, kind});
    if (it == m_writeStatements.end()) {
        const std::string sql = kind == Write::insert   ? insertSQL(entity)
                                : kind == Write::update ? updateSQL(entity)
                                                        : deleteSQL(entity);
        it = m_writeStatements.emplace(std::pair(&entity, kind), &statement(sql)).first;
    }
    return *it->second;
}

std::int64_t SqliteStore::pragmaNumber(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        const int code = sqlite3_errcode(m_db);
        fail("The store cannot be read", code == SQLITE_NOTADB ? PersistenceError::Case::foreignStore
                                                               : PersistenceError::Case::cannotOpen);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    const int rc = sqlite3_step(statement.get());
    if (rc != SQLITE_ROW) {
        const int code = sqlite3_errcode(m_db);
        fail("The store cannot be read", code == SQLITE_NOTADB ? PersistenceError::Case::foreignStore
                                                               : PersistenceError::Case::cannotOpen);
    }
    return sqlite3_column_int64(statement.get(), 0);
}

void SqliteStore::openFile(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout) {
    makeFolders(path.parent_path());
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            throw PersistenceError(PersistenceError::Case::foreignStore,
                                   "The store " + path.string() + " is not a regular file");
        }
    } else {
        // Made here rather than by SQLite, which would use 0644; the WAL and
        // shared-memory files take the store's own mode.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            throw PersistenceError(PersistenceError::Case::cannotOpen,
                                   "The store " + path.string() + " cannot be created: " + std::strerror(errno));
        }
        if (fd >= 0) ::close(fd);
    }
    if (sqlite3_open_v2(path.c_str(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        fail("The store " + path.string() + " cannot be opened", PersistenceError::Case::cannotOpen);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
    checkOrInitialise();
}

void SqliteStore::openMemory() {
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        fail("An in-memory store cannot be made", PersistenceError::Case::cannotOpen);
    }
    execute("BEGIN IMMEDIATE");
    createTables();
    execute("COMMIT");
}

void SqliteStore::checkOrInitialise() {
    const std::int64_t ours = m_schema.version.storedNumber();
    const std::string name = m_path->string();
    // Only reads until the store is known to be ours or new: a store of a
    // newer version or of another program is left exactly as it was.
    auto check = [&]() -> bool {
        const std::int64_t applicationID = pragmaNumber("PRAGMA application_id");
        const std::int64_t version = pragmaNumber("PRAGMA user_version");
        const std::int64_t objects = pragmaNumber("SELECT count(*) FROM sqlite_schema");
        if (applicationID == ModelContainer::kApplicationID) {
            if (version > ours) {
                throw PersistenceError(PersistenceError::Case::newerStore,
                                       "The store " + name + " was written by a newer version (schema " +
                                           std::to_string(version) + ", this version reads " +
                                           std::to_string(ours) + ")");
            }
            if (version < ours) {
                throw PersistenceError(PersistenceError::Case::foreignStore,
                                       "The store " + name + " has an unknown schema " + std::to_string(version));
            }
            return true;
        }
        if (applicationID != 0 || version != 0 || objects != 0) {
            throw PersistenceError(PersistenceError::Case::foreignStore,
                                   "The file " + name + " is not a store of this program");
        }
        return false;
    };
    const bool existing = check();
    if (existing) {
        ::chmod(m_path->c_str(), 0600);
    }
    // WAL cannot be switched on inside a transaction; on a new, empty file
    // it only writes the header of what becomes our store.
    {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &raw, nullptr) != SQLITE_OK) {
            fail("The store cannot be opened", PersistenceError::Case::cannotOpen);
        }
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
        if (sqlite3_step(statement.get()) != SQLITE_ROW ||
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)), "wal") != 0) {
            fail("The store cannot use write-ahead logging", PersistenceError::Case::cannotOpen);
        }
    }
    execute("PRAGMA synchronous=NORMAL");
    if (existing) {
        return;
    }
    execute("BEGIN IMMEDIATE");
    try {
        // Another container or process may have set the file up meanwhile.
        if (!check()) {
            createTables();
        }
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteStore::createTables() {
    for (const ModelEntity* entity : m_schema.entities) {
        execute(createTableSQL(*entity));
    }
    execute("PRAGMA application_id=" + std::to_string(ModelContainer::kApplicationID));
    execute("PRAGMA user_version=" + std::to_string(m_schema.version.storedNumber()));
}

std::string SqliteStore::createTableSQL(const ModelEntity& entity) {
    std::string sql = "CREATE TABLE " + quoted(entity.name) + " (";
    bool first = true;
    for (const ModelAttribute& attribute : entity.attributes) {
        if (!first) sql += ", ";
        first = false;
        sql += quoted(attribute.name) + " " + columnType(attribute.kind);
        if (!attribute.optional) sql += " NOT NULL";
        if (attribute.unique) sql += " UNIQUE";
    }
    return sql + ")";
}

std::string SqliteStore::selectSQL(const ModelEntity& entity, const std::vector<std::size_t>& equalColumns) {
    std::string sql = "SELECT rowid, " + columnList(entity) + " FROM " + quoted(entity.name);
    for (std::size_t i = 0; i < equalColumns.size(); ++i) {
        sql += i == 0 ? " WHERE " : " AND ";
        sql += quoted(entity.attributes.at(equalColumns[i]).name) + " IS ?";
    }
    return sql;
}

std::string SqliteStore::insertSQL(const ModelEntity& entity) {
    std::string sql = "INSERT INTO " + quoted(entity.name) + " (" + columnList(entity) + ") VALUES (";
    for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
        sql += i == 0 ? "?" : ", ?";
    }
    sql += ")";
    if (auto unique = entity.uniqueAttribute()) {
        sql += " ON CONFLICT(" + quoted(entity.attributes[*unique].name) + ") DO UPDATE SET ";
        bool first = true;
        for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
            if (i == *unique) continue;
            if (!first) sql += ", ";
            first = false;
            sql += quoted(entity.attributes[i].name) + " = excluded." + quoted(entity.attributes[i].name);
        }
    }
    return sql + " RETURNING rowid";
}

std::string SqliteStore::updateSQL(const ModelEntity& entity) {
    std::string sql = "UPDATE " + quoted(entity.name) + " SET ";
    for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += quoted(entity.attributes[i].name) + " = ?";
    }
    return sql + " WHERE rowid = ?";
}

std::string SqliteStore::deleteSQL(const ModelEntity& entity) {
    return "DELETE FROM " + quoted(entity.name) + " WHERE rowid = ?";
}

}  // namespace brevor::detail
