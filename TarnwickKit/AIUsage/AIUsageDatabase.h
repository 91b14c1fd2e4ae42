#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick {

// A read-only SQLite connection to another tool's database, for one count on one serial queue.
// Opened through a "file:…?mode=ro" URI so that nothing is ever created or written; waits up to
// `busyTimeoutMilliseconds` inside the library while the writing tool holds a lock.
class AIUsageDatabase
{
public:
    static constexpr int busyTimeoutMilliseconds = 500;

    using Parameter = std::variant<int64_t, std::string>;

    // One row of a run; columns by position from 0, valid only inside the row callback.
    class Row
    {
    public:
        explicit Row(sqlite3_stmt *statement)
            : m_statement(statement)
        {
        }
        int64_t integer(int column) const;
        // The raw bytes of a text column; none for NULL.
        std::optional<std::string_view> text(int column) const;

    private:
        sqlite3_stmt *m_statement;
    };

    // None when nothing exists at the path or the open fails.
    static std::unique_ptr<AIUsageDatabase> open(const std::string &path);
    // The URI the connection is opened with: the percent-escaped absolute path, read-only.
    static std::string readOnlyURI(const std::string &path);

    ~AIUsageDatabase();
    AIUsageDatabase(const AIUsageDatabase &) = delete;
    AIUsageDatabase &operator=(const AIUsageDatabase &) = delete;

    sqlite3 *handle() const { return m_handle; }

    // Only real tables: a view or index of that name answers false.
    bool tableExists(const std::string &name) const;

    // Prepares, binds by position from 1, hands each row to `onRow` and finalizes. True only
    // when every row was read (the last step gave SQLITE_DONE); a busy or failed run gives the
    // rows read so far and false.
    bool run(const std::string &sql, const std::vector<Parameter> &parameters,
        const std::function<void(const Row &)> &onRow) const;

private:
    explicit AIUsageDatabase(sqlite3 *handle)
        : m_handle(handle)
    {
    }

    sqlite3 *m_handle;
};

} // namespace tarnwick
