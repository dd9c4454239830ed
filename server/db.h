/*
 * Declares the statement wrapper and the connection class whose read and write helpers hold one
 * mutex for the whole callback, so one connection can be shared by many threads, one caller at a
 * time. Callers get a connection from Db::open, then run their work inside read or write and
 * prepare statements only there. A Statement keeps the raw connection pointer, so it must not
 * outlive its Db or leave the callback that made it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Forward declarations keep sqlite3.h out of every file that includes this header.
struct sqlite3;
struct sqlite3_stmt;

namespace orvell::server {

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds each argument to the next parameter starting at 1; the comma fold runs left to right,
    // so bind_all(a, b) binds a to ?1 and b to ?2.
    template<typename... Args>
    Statement& bind_all(const Args&... args)
    {
        int index = 1;
        (bind(index++, args), ...);
        return *this;
    }

    void bind(int index, std::int64_t value);
    // Without the int and bool overloads these arguments would be ambiguous between the int64 and
    // double versions; true is stored as 1.
    void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind(int index, bool value) { bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    void bind(int index, double value);
    void bind(int index, std::string_view value);
    void bind(int index, const std::string& value) { bind(index, std::string_view(value)); }
    // A string literal would otherwise pick the bool overload, since pointer to bool is a standard
    // conversion and string_view is not.
    void bind(int index, const char* value) { bind(index, std::string_view(value)); }
    void bind(int index, std::nullptr_t);
    template<typename T>
    void bind(int index, const std::optional<T>& value)
    {
        // An empty optional binds SQL NULL; a filled one binds its value through the matching
        // overload.
        if (value)
            bind(index, *value);
        else
            bind(index, nullptr);
    }

    // True while a row is available.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool is_null(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::optional<std::int64_t> optional_int64(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt { nullptr };
};

class Db {
public:
    static std::unique_ptr<Db> open(const std::string& path);
    ~Db();

    // Runs f inside one write transaction; any exception rolls everything back.
    template<typename F>
    auto write(F&& f)
    {
        // The lock covers BEGIN to COMMIT, so no read on this connection can slip in between;
        // calling read or write again inside f is undefined, as std::mutex is not recursive.
        std::lock_guard lock(m_mutex);
        exec("BEGIN IMMEDIATE");
        try {
            // if constexpr lets a callback that returns nothing commit without storing a result.
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                exec("COMMIT");
            } else {
                auto result = f();
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            // exec_noexcept keeps a failing ROLLBACK from replacing the exception that is
            // rethrown.
            exec_noexcept("ROLLBACK");
            throw;
        }
    }

    // Runs f with the connection to itself; reads see one consistent state.
    template<typename F>
    auto read(F&& f)
    {
        // Holds only the mutex and opens no transaction.
        std::lock_guard lock(m_mutex);
        return f();
    }

    // Only called with the connection held through read() or write().
    Statement prepare(std::string_view sql) { return Statement(m_db, sql); }
    std::int64_t changes() const;
    void exec(const char* sql);

private:
    explicit Db(sqlite3* db)
        : m_db(db)
    {
    }
    void exec_noexcept(const char* sql) noexcept;
    // Private, and called only from open before the Db is handed out.
    void migrate();

    sqlite3* m_db;
    std::mutex m_mutex;
};

}
