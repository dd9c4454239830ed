/*
 * Wraps the SQLite C API in a prepared-statement class and a connection class that opens,
 * configures and migrates the database file. Statement compiles its SQL in the constructor, binds
 * by 1-based index, steps through rows and reads columns of the current row; every failing result
 * code becomes a std::runtime_error carrying SQLite's message. Db::open configures the connection,
 * then migrate creates any missing tables and indexes inside one immediate transaction under the
 * connection mutex.
 */
#include "db.h"

#include <stdexcept>

#include <sqlite3.h>

namespace orvell::server {

// Reads the connection's latest error, so it must run right after the failing call, before another
// call on the same connection replaces that message.
static std::runtime_error db_error(sqlite3* db, std::string_view what)
{
    return std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

Statement::Statement(sqlite3* db, std::string_view sql)
    : m_db(db)
{
    // Passing the byte length lets sql be a string_view with no terminating NUL; only the first
    // statement in sql is compiled and any text after it is ignored.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
        throw db_error(db, "prepare");
}

// Copying is deleted, so each handle has exactly one owner and is finalized once.
Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        throw db_error(m_db, "bind");
}

void Statement::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        throw db_error(m_db, "bind");
}

void Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be destroyed before
    // step runs.
    if (sqlite3_bind_text64(m_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        throw db_error(m_db, "bind");
}

void Statement::bind(int index, std::nullptr_t)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        throw db_error(m_db, "bind");
}

bool Statement::step()
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code, such as a constraint violation or a busy database after the timeout, throws;
    // inside Db::write that rolls the whole transaction back.
    throw db_error(m_db, "step");
}

void Statement::run()
{
    // Steps until DONE, so rows from a statement that does return some are discarded rather than
    // treated as an error.
    while (step()) { }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
// Column readers are meaningful only after step returned true; a NULL column reads as 0 or 0.0.
std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(m_stmt, column); }
double Statement::real(int column) const { return sqlite3_column_double(m_stmt, column); }

std::string Statement::text(int column) const
{
    // A NULL column gives a null pointer and so an empty string; optional_text is the way to tell
    // NULL from an empty value.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (!p)
        return {};
    // The length comes from sqlite3_column_bytes, called after column_text as SQLite requires, so
    // text with embedded NUL bytes is kept whole.
    return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::optional<std::string> Statement::optional_text(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> Statement::optional_int64(int column) const
{
    if (is_null(column))
        return std::nullopt;
    return int64(column);
}

std::unique_ptr<Db> Db::open(const std::string& path)
{
    sqlite3* raw = nullptr;
    // CREATE makes a missing file a new empty database; FULLMUTEX serialises use of the connection
    // inside SQLite itself.
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // open_v2 can return a handle even when it fails, and that handle still has to be closed;
        // a null handle means none could be allocated.
        std::string message = raw ? sqlite3_errmsg(raw) : "out of memory";
        sqlite3_close(raw);
        throw std::runtime_error("cannot open database " + path + ": " + message);
    }
    std::unique_ptr<Db> db(new Db(raw));
    // A locked database is retried for up to 5000 ms before step reports busy and throws.
    sqlite3_busy_timeout(raw, 5000);
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA foreign_keys=ON");
    db->exec("PRAGMA synchronous=NORMAL");
    db->migrate();
    return db;
}

Db::~Db() { sqlite3_close(m_db); }

// Counts rows changed by the most recent INSERT, UPDATE or DELETE on this connection, so it must
// be read before another such statement runs.
std::int64_t Db::changes() const { return sqlite3_changes64(m_db); }

void Db::exec(const char* sql)
{
    char* err = nullptr;
    // sqlite3_exec runs every statement in sql in turn, which migrate relies on to apply the whole
    // schema in one call; the error text is allocated by SQLite and freed here.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(std::string("sql: ") + message);
    }
}

// Errors are ignored so rollback paths can call it without a second exception replacing the one
// being handled.
void Db::exec_noexcept(const char* sql) noexcept { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

// Every statement uses IF NOT EXISTS, so rerunning it on an existing database changes nothing; a
// table that already exists is never altered. Emails are unique regardless of letter case, and
// conversation ids are unique only per user.
static const char* const schema = R"SQL(
CREATE TABLE IF NOT EXISTS companies (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  plan TEXT NOT NULL,
  token_balance INTEGER NOT NULL DEFAULT 0,
  default_model TEXT,
  auto_recharge_threshold INTEGER,
  auto_recharge_amount INTEGER,
  email_reminder INTEGER NOT NULL DEFAULT 0,
  reminder_threshold INTEGER,
  reminder_email TEXT,
  vat_rate INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies(id),
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('company_admin', 'member')),
  status TEXT NOT NULL DEFAULT 'active',
  token_limit_monthly INTEGER NOT NULL DEFAULT 2000000,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
CREATE TABLE IF NOT EXISTS invitations (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL REFERENCES companies(id),
  email TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  invited_by_name TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL CHECK (status IN ('pending', 'accepted', 'revoked')),
  created_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  accepted_at INTEGER
);
CREATE INDEX IF NOT EXISTS invitations_company ON invitations(company_id, created_at);
CREATE TABLE IF NOT EXISTS models (
  model_key TEXT PRIMARY KEY,
  display_name TEXT NOT NULL,
  provider TEXT NOT NULL,
  input_cost REAL NOT NULL,
  output_cost REAL NOT NULL,
  context_window INTEGER NOT NULL,
  category TEXT NOT NULL,
  is_available INTEGER NOT NULL DEFAULT 1,
  enabled_by_default INTEGER NOT NULL DEFAULT 1,
  position INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS company_models (
  company_id TEXT NOT NULL REFERENCES companies(id),
  model_key TEXT NOT NULL REFERENCES models(model_key),
  enabled INTEGER NOT NULL,
  PRIMARY KEY (company_id, model_key)
);
CREATE TABLE IF NOT EXISTS folders (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS folders_user ON folders(user_id, created_at);
CREATE TABLE IF NOT EXISTS conversations (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  title TEXT NOT NULL,
  model TEXT NOT NULL,
  folder_id TEXT,
  messages TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, id)
);
CREATE TABLE IF NOT EXISTS usage (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  company_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  model_key TEXT NOT NULL,
  input_tokens INTEGER NOT NULL,
  output_tokens INTEGER NOT NULL,
  cost INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS usage_company_time ON usage(company_id, created_at);
CREATE TABLE IF NOT EXISTS transactions (
  id TEXT PRIMARY KEY,
  company_id TEXT NOT NULL,
  type TEXT NOT NULL,
  description TEXT NOT NULL,
  amount INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS transactions_company ON transactions(company_id);
)SQL";

void Db::migrate()
{
    std::lock_guard lock(m_mutex);
    // BEGIN IMMEDIATE takes the write lock at once, so the schema is created entirely or not at
    // all.
    exec("BEGIN IMMEDIATE");
    try {
        exec(schema);
        exec("COMMIT");
    } catch (...) {
        // Rolls back and rethrows the original exception, so a failed migration leaves the file as
        // it was and open fails.
        exec_noexcept("ROLLBACK");
        throw;
    }
}

}
