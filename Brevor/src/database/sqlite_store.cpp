#include "database/sqlite_store.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <orlim/category_logger.hpp>
#include <orlim/file_io.hpp>
#include <orlim/fs/private_folder.hpp>

#include "brevor/database/model_container.hpp"
#include "database/store_companions.hpp"

namespace brevor::detail {

namespace {

// fchmodat2 has one number on every architecture but alpha; Debian 12's
// headers predate it.
#ifdef SYS_fchmodat2
constexpr long kFchmodat2 = SYS_fchmodat2;
#else
constexpr long kFchmodat2 = 452;
#endif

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
// moment. The store's own folder, when it was there already, is narrowed to
// this user as a new one would be; a shared folder (sticky, as /tmp) or
// another user's is left as it is. Returns the folder with every link in its
// path resolved: a data folder or home that is a link is a normal set-up.
std::filesystem::path storeFolder(const std::filesystem::path& folder) {
    try {
        orlim::fileio::makeMissingFolders(folder);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw PersistenceError(PersistenceError::Case::cannotOpen, "The store's folder " + failure.path1().string() +
                                                                       " cannot be created: " +
                                                                       std::strerror(failure.code().value()));
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & S_ISVTX) == 0 && (info.st_mode & 077) != 0) {
        ::chmod(folder.c_str(), info.st_mode & 0700);
    }
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) {
        throw PersistenceError(PersistenceError::Case::cannotOpen,
                               "The store's folder " + folder.string() + " cannot be opened: " + std::strerror(errno));
    }
    std::filesystem::path real(resolved);
    std::free(resolved);
    return real;
}

// Refuses anything but a regular file (or nothing) where the store or its
// write-ahead log, shared memory or rollback journal should be: a link there
// would have SQLite write wherever it points, and SQLite reads a journal
// beside a store without O_NONBLOCK, so a FIFO there would hang the open.
void refuseLinkOrOther(const std::filesystem::path& file, const std::string& store, const char* companion) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return;
    const char* what = S_ISLNK(info.st_mode) ? "a symbolic link" : "not a regular file";
    if (*companion == '\0') {
        throw PersistenceError(PersistenceError::Case::foreignStore, "The store " + store + " is " + what);
    }
    throw PersistenceError(PersistenceError::Case::cannotOpen,
                           "The store " + store + " cannot be opened: " + store + companion + " is " + what);
}

// A file name as an SQLite URI, every byte that could read as URI syntax
// percent-encoded.
std::string sqliteFileURI(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri;
}

// Narrows the file to this user, never widening it; not through a link.
// SQLite may hold the file in this process, and closing any opened
// descriptor of it would drop every lock the process holds on it (another
// process could then checkpoint and delete the log under a writer), so the
// file is reached through a path descriptor, whose close drops no lock, and
// changed through it by fchmodat2 (Linux 6.6) or else through /proc. Where
// neither is there, the log says that the file stays open to others.
void narrowToOwner(const std::filesystem::path& file) {
    const orlim::fileio::FileDescriptor fd(::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 077) == 0) return;
    const mode_t narrowed = info.st_mode & 0600;
    if (::syscall(kFchmodat2, fd.get(), "", narrowed, AT_EMPTY_PATH) == 0) return;
    if (::chmod(("/proc/self/fd/" + std::to_string(fd.get())).c_str(), narrowed) == 0) return;
    const int error = errno;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 0777));
    orlim::CategoryLogger("persistence")
        .notice("The store's file " + file.string() + " stays open to other users (mode " + mode + "): " +
                (error == ENOENT ? std::string("its mode cannot be changed without /proc here")
                                 : std::string(std::strerror(error))));
}

// What marks a file as a store of ours: its application id, its version and
// how many tables and indexes it holds.
struct StoreMarks {
    std::int64_t applicationID = 0;
    std::int64_t version = 0;
    std::int64_t objects = 0;
};

// The marks, read in one statement and so from one state of the file: read
// one by one, they could straddle another opener's set-up and show its
// tables without its marks. SQLite's extended code on failure.
std::optional<StoreMarks> storeMarks(sqlite3* db, int& code) {
    static constexpr char kSQL[] =
        "SELECT (SELECT * FROM pragma_application_id), (SELECT * FROM pragma_user_version), "
        "(SELECT count(*) FROM sqlite_schema)";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, kSQL, -1, &raw, nullptr) != SQLITE_OK) {
        code = sqlite3_extended_errcode(db);
        return std::nullopt;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) {
        code = sqlite3_extended_errcode(db);
        return std::nullopt;
    }
    return StoreMarks{sqlite3_column_int64(statement.get(), 0), sqlite3_column_int64(statement.get(), 1),
                      sqlite3_column_int64(statement.get(), 2)};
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

bool SqliteStore::isOurs(std::int64_t applicationID, std::int64_t version, std::int64_t objects) const {
    const std::int64_t ours = m_schema.version.storedNumber();
    const std::string name = m_path->string();
    if (applicationID == ModelContainer::kApplicationID) {
        if (version > ours) {
            throw PersistenceError(PersistenceError::Case::newerStore,
                                   "The store " + name + " was written by a newer version (schema " +
                                       std::to_string(version) + ", this version reads " + std::to_string(ours) +
                                       ")");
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
}

SqliteStore::Found SqliteStore::checkReadOnly(const std::filesystem::path& file, std::string& reason) const {
    // Immutable: SQLite reads the file alone and takes no lock, so another
    // program's hot journal is not rolled back, its log not checkpointed and
    // no shared-memory file made. What only a log holds is read from the
    // log itself, or by the second check of a store known to be ours.
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2((sqliteFileURI(file.string()) + "?mode=ro&immutable=1").c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK) return Found::unopened;
    int code = SQLITE_OK;
    if (const std::optional<StoreMarks> marks = storeMarks(db.get(), code)) {
        return isOurs(marks->applicationID, marks->version, marks->objects) ? Found::ours : Found::empty;
    }
    if ((code & 0xFF) == SQLITE_NOTADB) {
        throw PersistenceError(PersistenceError::Case::foreignStore,
                               "The file " + m_path->string() + " is not a store of this program");
    }
    reason = sqlite3_errmsg(db.get());
    return Found::unreadable;
}

SqliteStore::Found SqliteStore::checkWithoutWriting(const std::filesystem::path& file) const {
    const std::string name = m_path->string();
    std::string reason;
    Found found = checkReadOnly(file, reason);
    for (int attempt = 1;; ++attempt) {
        if (found == Found::ours || found == Found::unopened) return found;
        // What the file does not hold yet may be in its log: the tables and
        // marks of a young store (ours or another program's), or the first
        // page a checkpoint is writing back.
        if (const std::optional<FirstPage> page = committedFirstPageInLog(file.string() + "-wal")) {
            if (!page->isSQLite) {
                throw PersistenceError(PersistenceError::Case::foreignStore,
                                       "The file " + name + " is not a store of this program");
            }
            return isOurs(page->applicationID, page->userVersion, page->hasTables ? 1 : 0) ? Found::ours
                                                                                           : Found::empty;
        }
        if (found == Found::empty) {
            // Rolling back a journal that holds pages would write to the file
            // (another program's write cut short over a first page that looks
            // empty); one that began on no pages holds nothing to restore.
            const std::filesystem::path journal = file.string() + "-journal";
            struct stat info {};
            if (::lstat(journal.c_str(), &info) == 0 && journalMayRestorePages(journal)) {
                throw PersistenceError(PersistenceError::Case::cannotOpen, "The store " + name +
                                                                               " cannot be opened: " + name +
                                                                               "-journal holds an unfinished write");
            }
            return found;
        }
        // Damaged, or read while another connection of ours wrote a page
        // back from a log it has deleted since: read once more.
        if (attempt == 2) {
            throw PersistenceError(PersistenceError::Case::cannotOpen, "The store cannot be read: " + reason);
        }
        found = checkReadOnly(file, reason);
    }
}

void SqliteStore::openFile(const std::filesystem::path& path, std::chrono::milliseconds busyTimeout) {
    const std::string name = path.string();
    if (path.filename().empty()) {
        throw PersistenceError(PersistenceError::Case::cannotOpen, "The store " + name + " names no file");
    }
    const std::filesystem::path folder = storeFolder(path.parent_path().empty() ? "." : path.parent_path());
    const std::filesystem::path file = folder / path.filename();
    const std::filesystem::path companions[] = {file.string() + "-wal", file.string() + "-shm"};
    refuseLinkOrOther(file, name, "");
    refuseLinkOrOther(companions[0], name, "-wal");
    refuseLinkOrOther(companions[1], name, "-shm");
    refuseLinkOrOther(file.string() + "-journal", name, "-journal");

    // Made here rather than by SQLite, which would use 0644; the WAL and
    // shared-memory files take the store's own mode. Made without a
    // descriptor: closing one would drop the locks another container of
    // this process may take on the new file meanwhile. Like an exclusive
    // create, it fails on anything there, a link included. It is never
    // removed again, not even when its set-up fails: another opener may
    // hold it by then, and its saves would go to a file without a name. A
    // file left empty is set up by the next open.
    bool isNew = false;
    bool narrowed = false;
    if (::mknodat(AT_FDCWD, file.c_str(), S_IFREG | 0600, 0) == 0) {
        isNew = true;
    } else if (errno == ELOOP) {
        throw PersistenceError(PersistenceError::Case::foreignStore, "The store " + name + " is a symbolic link");
    } else if (errno != EEXIST) {
        throw PersistenceError(PersistenceError::Case::cannotOpen,
                               "The store " + name + " cannot be created: " + std::strerror(errno));
    }
    if (!isNew) {
        // Narrowed before SQLite makes the log and shared memory in its
        // mode.
        if (checkWithoutWriting(file) == Found::ours) {
            narrowToOwner(file);
            narrowed = true;
        }
        // Refused here, before SQLite would open the file for reading
        // only and leave a log and shared memory behind.
        if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
            throw PersistenceError(PersistenceError::Case::cannotOpen,
                                   "The store " + name + " cannot be written: " + std::strerror(errno));
        }
    }
    for (const auto& companion : companions) {
        struct stat info {};
        if (::lstat(companion.c_str(), &info) != 0 &&
            ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
            throw PersistenceError(PersistenceError::Case::cannotOpen,
                                   "The store " + name + " cannot be written: its folder " + folder.string() +
                                       ": " + std::strerror(errno));
        }
    }
    // No link is left in the path now, so SQLite may refuse every one.
    if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        const bool link = m_db != nullptr && sqlite3_extended_errcode(m_db) == SQLITE_CANTOPEN_SYMLINK;
        fail("The store " + name + " cannot be opened" + (link ? " (a symbolic link is in its path)" : ""),
             PersistenceError::Case::cannotOpen);
    }
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        throw PersistenceError(PersistenceError::Case::cannotOpen,
                               "The store " + name + " cannot be written: it opens for reading only");
    }
    // Until a file found here is known to be ours, closing must not
    // checkpoint another program's log into it.
    if (!isNew) sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
    checkOrInitialise(busyTimeout);
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // A file that was there already, now known to be ours, is narrowed as
    // a new one is made, and so are a log and shared memory made before.
    if (!isNew) {
        if (!narrowed) narrowToOwner(file);
        for (const auto& companion : companions) narrowToOwner(companion);
    }
}

void SqliteStore::openMemory() {
    if (sqlite3_open_v2(":memory:", &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        fail("An in-memory store cannot be made", PersistenceError::Case::cannotOpen);
    }
    execute("BEGIN IMMEDIATE");
    createTables();
    execute("COMMIT");
}

void SqliteStore::checkOrInitialise(std::chrono::milliseconds busyTimeout) {
    // Only reads until the store is known to be ours or new: a store of a
    // newer version or of another program is left exactly as it was.
    auto check = [&]() -> bool {
        int code = SQLITE_OK;
        const std::optional<StoreMarks> marks = storeMarks(m_db, code);
        if (!marks) {
            fail("The store cannot be read", (code & 0xFF) == SQLITE_NOTADB ? PersistenceError::Case::foreignStore
                                                                           : PersistenceError::Case::cannotOpen);
        }
        return isOurs(marks->applicationID, marks->version, marks->objects);
    };
    const bool existing = check();
    // WAL cannot be switched on inside a transaction; on a new, empty file
    // it only writes the header of what becomes our store.
    useWriteAheadLog(busyTimeout);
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

void SqliteStore::useWriteAheadLog(std::chrono::milliseconds busyTimeout) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA journal_mode=WAL", -1, &raw, nullptr) != SQLITE_OK) {
        fail("The store cannot be opened", PersistenceError::Case::cannotOpen);
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    // The switch turns a read into a write, which SQLite never waits for
    // (two connections that waited so would wait for each other): while
    // another opener switches a new file, it fails at once with "database
    // is locked". It is tried again, its read let go meanwhile, until the
    // busy timeout has passed.
    const auto deadline = std::chrono::steady_clock::now() + busyTimeout;
    for (int pause = 1;; pause = std::min(2 * pause, 32)) {
        const int rc = sqlite3_step(statement.get());
        if (rc == SQLITE_ROW &&
            std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0)), "wal") == 0) {
            return;
        }
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
            fail("The store cannot use write-ahead logging", PersistenceError::Case::cannotOpen);
        }
        sqlite3_reset(statement.get());
        sqlite3_sleep(pause);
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
