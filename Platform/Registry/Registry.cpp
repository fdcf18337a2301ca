#include "Registry.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <fcntl.h>
#include <locale.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "Base/UniqueFd.h"

namespace Discaro::Registry {

namespace {

constexpr int BUSY_TIMEOUT_MS = 10000;
constexpr std::size_t MAX_KEY_COMPONENT = 255; // units, as the registry allows
constexpr std::size_t MAX_CACHED_CONNECTIONS = 16;

const char* const SCHEMA = "CREATE TABLE IF NOT EXISTS reg_keys("
                           " fold BLOB PRIMARY KEY," // folded full path
                           " parent BLOB NOT NULL," // folded full path of the parent ('' at the root)
                           " name BLOB NOT NULL" // last component as first created
                           ") WITHOUT ROWID;"
                           "CREATE INDEX IF NOT EXISTS reg_keys_parent ON reg_keys(parent, fold);"
                           "CREATE TABLE IF NOT EXISTS reg_values("
                           " key BLOB NOT NULL," // folded full path of the key
                           " fold BLOB NOT NULL," // folded value name
                           " name BLOB NOT NULL,"
                           " type INTEGER NOT NULL,"
                           " data BLOB NOT NULL,"
                           " PRIMARY KEY(key, fold)"
                           ") WITHOUT ROWID;";

// Names are stored as UTF-16LE bytes, so any name round-trips exactly.
std::string ToBlob(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

std::u16string FromBlob(const void* data, int size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    std::u16string out;
    for (int i = 0; i + 1 < size; i += 2) {
        out.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
    }
    return out;
}

// Splits "A\B\C" into its components. A leading backslash or an empty inner
// component is refused, as the registry does; one trailing backslash is
// ignored. The empty path is the hive's root.
std::optional<std::vector<std::u16string>> SplitKey(std::u16string_view key)
{
    std::vector<std::u16string> parts;
    if (key.empty()) return parts;
    if (key.back() == u'\\') key.remove_suffix(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = key.find(u'\\', start);
        const std::u16string_view part =
            key.substr(start, end == std::u16string_view::npos ? key.size() - start : end - start);
        if (part.empty() || part.size() > MAX_KEY_COMPONENT) return std::nullopt;
        parts.emplace_back(part);
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::u16string JoinFolded(const std::vector<std::u16string>& parts, std::size_t count)
{
    std::u16string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out.push_back(u'\\');
        out += FoldName(parts[i]);
    }
    return out;
}

// Every statement the store runs. A connection prepares each once, at its
// first use, and keeps it until it closes: an open runs some twenty store
// operations, and compiling their SQL again each time cost more than running
// it. A kept statement reads the database afresh at each step (it is reset
// after every use, so it holds no read transaction between them).
enum class Sql {
    KeyExists,
    InsertKey,
    ReadValue,
    WriteValue,
    SubKeys,
    ValueNames,
    DeleteValue,
    DeleteTreeValues,
    DeleteTreeKeys,
    TreeKeys,
    TreeValues,
    Begin,
    BeginImmediate,
    Commit,
    Rollback,
    Savepoint,
    Release,
    RollbackTo,
    Count
};

constexpr const char* SQL_TEXT[] = {
    "SELECT 1 FROM reg_keys WHERE fold = ?1",
    "INSERT OR IGNORE INTO reg_keys(fold, parent, name) VALUES(?1, ?2, ?3)",
    "SELECT type, data FROM reg_values WHERE key = ?1 AND fold = ?2",
    ("INSERT INTO reg_values(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
     "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"),
    "SELECT name FROM reg_keys WHERE parent = ?1",
    "SELECT name FROM reg_values WHERE key = ?1 ORDER BY fold",
    "DELETE FROM reg_values WHERE key = ?1 AND fold = ?2",
    "DELETE FROM reg_values WHERE key = ?1 OR (key >= ?2 AND key < ?3)",
    "DELETE FROM reg_keys WHERE fold = ?1 OR (fold >= ?2 AND fold < ?3)",
    "SELECT fold, parent, name FROM reg_keys WHERE fold = ?1 OR (fold >= ?2 AND fold < ?3)",
    "SELECT key, fold, name, type, data FROM reg_values WHERE key = ?1 OR (key >= ?2 AND key < ?3)",
    "BEGIN",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT inner",
    "RELEASE inner",
    "ROLLBACK TO inner",
};
static_assert(std::size(SQL_TEXT) == static_cast<std::size_t>(Sql::Count));

// A connection's prepared statements, by Sql; null where none is kept (not
// prepared yet, or in use right now).
using KeptStatements = std::array<sqlite3_stmt*, static_cast<std::size_t>(Sql::Count)>;

struct Connection {
    pid_t pid = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    bool writable = false;
    sqlite3* db = nullptr;
    // Apart from the connection, so that a statement in use keeps its place
    // while the connection moves between tables.
    std::unique_ptr<KeptStatements> kept = std::make_unique<KeptStatements>();
};

// Connections of threads that have ended, for threads that start later: a
// request that runs on a thread of its own (a project's open, say) then
// takes one up instead of opening and checking the store anew. A connection
// moves from one thread to the next whole, never used by two at once, as
// SQLite allows. Never destroyed, since threads may end during the exit;
// closed by the closer below once the main thread's connections are in.
struct IdleConnections {
    std::mutex lock;
    std::multimap<std::string, Connection> byFile; // under lock
    bool closed = false; // under lock
};

constexpr std::size_t MAX_IDLE_CONNECTIONS = 8;

IdleConnections& Idle()
{
    static IdleConnections& idle = *new IdleConnections;
    return idle;
}

// The parent's connections a forked child let go of. The child may neither
// use nor close them (SQLite forbids it); they are kept where they can be
// found, so that the child's exit does not count them, and the statements
// they hold, as memory lost.
void Abandon(sqlite3* db)
{
    static std::mutex& lock = *new std::mutex;
    static std::vector<sqlite3*>& abandoned = *new std::vector<sqlite3*>;
    std::lock_guard<std::mutex> hold(lock);
    abandoned.push_back(db);
}

// The statements go first: a connection closed with statements still
// prepared would stay open, its file and WAL held, until they are finalized.
void Close(Connection& c)
{
    if (c.db && c.pid == getpid()) {
        if (c.kept)
            for (sqlite3_stmt*& stmt : *c.kept) {
                sqlite3_finalize(stmt);
                stmt = nullptr;
            }
        sqlite3_close_v2(c.db);
    } else if (c.db) {
        Abandon(c.db);
    }
    c.db = nullptr;
}

// The exit closes the idle connections after the threads' own (the main
// thread's are handed over first), so that the stores are left as a close
// leaves them.
struct IdleCloser {
    ~IdleCloser()
    {
        IdleConnections& idle = Idle();
        std::lock_guard<std::mutex> hold(idle.lock);
        for (auto& [file, c] : idle.byFile) Close(c);
        idle.byFile.clear();
        idle.closed = true;
    }
} g_idleCloser;

// Keeps a connection of an ending thread for the next, unless it is in the
// middle of a transaction (never kept), belongs to the parent of a fork
// (abandoned) or there are enough kept already.
void HandOver(const std::string& file, Connection& c)
{
    if (!c.db) return;
    if (c.pid != getpid()) {
        Close(c);
        return;
    }
    if (sqlite3_get_autocommit(c.db) != 0) {
        IdleConnections& idle = Idle();
        std::lock_guard<std::mutex> hold(idle.lock);
        if (!idle.closed && idle.byFile.size() < MAX_IDLE_CONNECTIONS) {
            idle.byFile.emplace(file, std::move(c));
            c.db = nullptr;
            return;
        }
    }
    Close(c);
}

// A kept connection to file as it is now (the same file, opened for writing
// when write is asked for), in taken; false when there is none.
bool TakeIdle(const std::string& file, const struct stat& st, bool forWrite, Connection& taken)
{
    std::vector<Connection> stale;
    {
        IdleConnections& idle = Idle();
        std::lock_guard<std::mutex> hold(idle.lock);
        const auto range = idle.byFile.equal_range(file);
        for (auto it = range.first; it != range.second;) {
            Connection& c = it->second;
            // A file removed and made again may come back with the same
            // numbers: SQLite tells whether the connection's file is gone.
            int moved = 0;
            if (c.pid != getpid() || c.dev != st.st_dev || c.ino != st.st_ino ||
                sqlite3_file_control(c.db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved) {
                stale.push_back(std::move(c));
                it = idle.byFile.erase(it);
                continue;
            }
            if (c.writable || !forWrite) {
                taken = std::move(c);
                idle.byFile.erase(it);
                break;
            }
            ++it;
        }
    }
    for (Connection& c : stale) Close(c);
    return taken.db != nullptr;
}

// One connection per thread and database file: a connection is never used
// by two threads at once, and a connection inherited through fork() is
// abandoned (never used or closed in the child), as SQLite requires.
struct ConnectionCache {
    std::map<std::string, Connection> byFile;

    ~ConnectionCache()
    {
        for (auto& [file, c] : byFile) HandOver(file, c);
        byFile.clear();
    }

    void Drop(Connection& c) { Close(c); }

    void CloseAll()
    {
        for (auto& [file, c] : byFile) Drop(c);
        byFile.clear();
    }
};

thread_local ConnectionCache t_cache;

// This thread's run of calls (ThreadRun): the files whose connections were
// checked in it, and the keys found (KeyExists) and made (CreateKey) in it,
// by file and folded path. A store that cannot be written has keys found
// but refuses to make them, hence the two.
struct RunState {
    int depth = 0;
    std::set<std::string> checked;
    std::set<std::pair<std::string, std::u16string>> found;
    std::set<std::pair<std::string, std::u16string>> made;

    void Checked(const std::string& file)
    {
        if (depth > 0) checked.insert(file);
    }
    // The file's store was set aside or its keys changed by this thread.
    void Forget(const std::string& file)
    {
        checked.erase(file);
        ForgetKeys(file);
    }
    void ForgetKeys(const std::string& file)
    {
        for (auto* keys : {&found, &made})
            std::erase_if(*keys, [&](const auto& key) { return key.first == file; });
    }
};

thread_local RunState t_run;

// Set when SQLite answered that the file is no database or a corrupt one,
// while the current store operation ran on this thread.
thread_local bool t_damaged = false;

bool IsDamage(int rc)
{
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

int Note(int rc)
{
    if (IsDamage(rc)) t_damaged = true;
    return rc;
}

bool Exec(sqlite3* db, const char* sql)
{
    return Note(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)) == SQLITE_OK;
}

// Creates the folders leading to file (mode for new ones).
bool MakeParents(const std::string& file, mode_t mode)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string dir = file.substr(0, slash);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!MakeParents(dir, mode)) return false;
    return mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// The statements db keeps, when it is one of this thread's connections.
KeptStatements* KeptOf(sqlite3* db)
{
    for (auto& [file, c] : t_cache.byFile)
        if (c.db == db) return c.kept.get();
    return nullptr;
}

class Statement {
public:
    // A statement kept by db's connection: taken while in use, and given
    // back reset and without bindings. One in use already (an operation
    // that runs another inside it) or a connection that keeps none (one
    // still being checked) gets a statement of its own for this use.
    Statement(sqlite3* db, Sql which)
    {
        KeptStatements* kept = KeptOf(db);
        if (kept) {
            m_home = &(*kept)[static_cast<std::size_t>(which)];
            std::swap(m_stmt, *m_home);
            if (m_stmt) return;
        }
        if (Note(sqlite3_prepare_v3(db, SQL_TEXT[static_cast<std::size_t>(which)], -1,
                                    kept ? SQLITE_PREPARE_PERSISTENT : 0, &m_stmt, nullptr)) != SQLITE_OK)
            m_stmt = nullptr;
    }
    // A statement used once.
    Statement(sqlite3* db, const char* sql)
    {
        if (Note(sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr)) != SQLITE_OK) m_stmt = nullptr;
    }
    ~Statement()
    {
        if (m_home && m_stmt && !*m_home) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
            *m_home = m_stmt;
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    void Bind(int index, const std::string& blob) { BindRaw(index, blob.data(), blob.size()); }
    // A zero-length blob must not be bound from a null pointer (that binds NULL).
    void BindRaw(int index, const void* data, std::size_t size)
    {
        static const char empty = 0;
        sqlite3_bind_blob(m_stmt, index, size ? data : &empty, static_cast<int>(size), SQLITE_TRANSIENT);
    }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    int Step() { return Note(sqlite3_step(m_stmt)); }
    sqlite3_stmt* Get() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    sqlite3_stmt** m_home = nullptr; // its place among the kept ones
};

// Runs a statement that returns no rows (transaction control).
bool Run(sqlite3* db, Sql which)
{
    Statement s(db, which);
    return s.Ok() && s.Step() == SQLITE_DONE;
}

// Rolls back a transaction that was not committed. Inside a transaction
// already open on the connection (Store::Transact) it is a savepoint of it,
// so that the outer one decides what is kept.
class Transaction {
public:
    Transaction(sqlite3* db, bool write) : m_db(db), m_nested(sqlite3_get_autocommit(db) == 0)
    {
        m_open = Run(db, m_nested ? Sql::Savepoint : write ? Sql::BeginImmediate : Sql::Begin);
    }
    ~Transaction()
    {
        if (m_open) Undo();
    }
    bool Ok() const { return m_open; }
    bool Commit()
    {
        if (!m_open) return false;
        m_open = false;
        if (Run(m_db, m_nested ? Sql::Release : Sql::Commit)) return true;
        Undo();
        return false;
    }

private:
    void Undo()
    {
        if (m_nested) {
            Run(m_db, Sql::RollbackTo);
            Run(m_db, Sql::Release);
        } else {
            Run(m_db, Sql::Rollback);
        }
    }

    sqlite3* m_db;
    bool m_nested;
    bool m_open = false;
};

// The file whose transaction this thread has open (Store::Transact): its
// connection must stay open until the transaction ends.
thread_local const std::string* t_transacting = nullptr;

} // namespace

std::string HiveFile(Hive hive)
{
    if (hive == Hive::LocalMachine) {
        const char* env = std::getenv(MACHINE_HIVE_ENV);
        return (env && *env) ? std::string(env) : std::string("/etc/discaro/registry.sqlite");
    }
    const char* env = std::getenv(USER_HIVE_ENV);
    if (env && *env) return env;
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg; // relative values are to be ignored
    } else {
        const char* home = std::getenv("HOME");
        if (home && *home) {
            base = home;
        } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
            base = pw->pw_dir;
        }
        base += "/.config";
    }
    return base + "/discaro/registry.sqlite";
}

std::u16string FoldName(std::u16string_view name)
{
    // An explicit locale object: the result must not depend on the locale a
    // program happens to set, or two programs would disagree on a name.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::u16string out;
    out.reserve(name.size());
    for (char16_t c : name) {
        if (c >= u'a' && c <= u'z') {
            out.push_back(static_cast<char16_t>(c - 32));
        } else if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF) || utf8 == static_cast<locale_t>(0)) {
            out.push_back(c);
        } else {
            const wint_t up = towupper_l(static_cast<wint_t>(c), utf8);
            out.push_back(up <= 0xFFFF ? static_cast<char16_t>(up) : c);
        }
    }
    return out;
}

namespace {

enum class Health { Sound, Damaged, Unchecked };

// Only SQLite's own verdict on the file is damage. A store another program
// holds locked past the busy timeout, a full disk or a failed read says
// nothing of it: the store stays where it is and the next operation checks
// again.
Health QuickCheck(sqlite3* db)
{
    Statement check(db, "PRAGMA quick_check(1)");
    const int rc = check.Ok() ? check.Step() : sqlite3_extended_errcode(db);
    if (rc != SQLITE_ROW) return IsDamage(rc) ? Health::Damaged : Health::Unchecked;
    const unsigned char* answer = sqlite3_column_text(check.Get(), 0);
    if (!answer) return Health::Unchecked; // no memory for the text
    return std::strcmp(reinterpret_cast<const char*>(answer), "ok") == 0 ? Health::Sound : Health::Damaged;
}

// The connection for file, or null when the database does not exist (reads)
// or cannot be opened.
sqlite3* Connect(const std::string& file, Store::Journal journal, bool forWrite)
{
    if (t_run.depth > 0 && t_run.checked.count(file) != 0) {
        const auto kept = t_cache.byFile.find(file);
        if (kept != t_cache.byFile.end() && kept->second.pid == getpid() && (kept->second.writable || !forWrite))
            return kept->second.db;
    }
    struct stat st;
    const bool exists = stat(file.c_str(), &st) == 0;
    if (!exists && !forWrite) return nullptr;
    // A store that exists has its folders; they are looked at only for one
    // still to be made (every settings object opens its key for writing).
    if (!exists && !MakeParents(file, journal == Store::Journal::Wal ? 0700 : 0755)) return nullptr;

    auto it = t_cache.byFile.find(file);
    // The connection of a transaction open on this thread serves its
    // operations until it ends, whatever became of the file meanwhile:
    // closing it would undo what the transaction wrote so far and leave its
    // commit to a closed connection.
    if (it != t_cache.byFile.end() && t_transacting != nullptr && *t_transacting == file) return it->second.db;
    if (it != t_cache.byFile.end()) {
        Connection& c = it->second;
        const bool same = exists && c.pid == getpid() && c.dev == st.st_dev && c.ino == st.st_ino;
        if (same && (c.writable || !forWrite)) {
            t_run.Checked(file);
            return c.db;
        }
        t_cache.Drop(c);
        t_cache.byFile.erase(it);
    }
    if (t_cache.byFile.size() >= MAX_CACHED_CONNECTIONS && t_transacting == nullptr) t_cache.CloseAll();
    if (Connection kept; exists && TakeIdle(file, st, forWrite, kept)) {
        sqlite3* const db = kept.db;
        t_cache.byFile[file] = std::move(kept);
        t_run.Checked(file);
        return db;
    }

    // The user's store holds the user's settings: made readable by the user
    // only (SQLite gives its journal files the same bits).
    if (!exists && journal == Store::Journal::Wal) {
        const UniqueFd made(open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    const bool writable = forWrite || access(file.c_str(), W_OK) == 0;
    int flags = SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    if (forWrite) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(db, 1);
    // Damage shows here once per connection, before anything is written,
    // rather than as a failure of some later read or write.
    if (exists && st.st_size > 0) {
        const Health health = QuickCheck(db);
        if (health != Health::Sound) {
            if (health == Health::Damaged) t_damaged = true;
            sqlite3_close_v2(db);
            return nullptr;
        }
    }
    if (writable) {
        if (journal == Store::Journal::Wal) {
            // In WAL mode NORMAL keeps the store consistent; a power cut may
            // only lose the last settings written.
            Exec(db, "PRAGMA journal_mode=WAL");
            Exec(db, "PRAGMA synchronous=NORMAL");
        } else {
            Exec(db, "PRAGMA journal_mode=DELETE");
        }
    }
    if (forWrite && !Exec(db, SCHEMA)) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    if (stat(file.c_str(), &st) != 0) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    Connection c;
    c.pid = getpid();
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.writable = writable;
    c.db = db;
    t_cache.byFile[file] = std::move(c);
    t_run.Checked(file);
    return db;
}

bool KeyRowExists(sqlite3* db, const std::u16string& folded)
{
    if (folded.empty()) return true; // the root
    Statement q(db, Sql::KeyExists);
    if (!q.Ok()) return false;
    q.Bind(1, ToBlob(folded));
    return q.Step() == SQLITE_ROW;
}

bool InsertKeyPath(sqlite3* db, const std::vector<std::u16string>& parts)
{
    Statement ins(db, Sql::InsertKey);
    if (!ins.Ok()) return false;
    for (std::size_t i = 1; i <= parts.size(); ++i) {
        sqlite3_reset(ins.Get());
        ins.Bind(1, ToBlob(JoinFolded(parts, i)));
        ins.Bind(2, ToBlob(JoinFolded(parts, i - 1)));
        ins.Bind(3, ToBlob(parts[i - 1]));
        if (ins.Step() != SQLITE_DONE) return false;
    }
    return true;
}

std::mutex g_damage;
DamageHandler g_handler = nullptr; // under g_damage
std::vector<DamageNotice> g_pending; // under g_damage
std::set<std::string> g_reported; // damaged files left in place, under g_damage

void Report(DamageNotice notice)
{
    DamageHandler handler = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_damage);
        if (notice.movedTo.empty() && !g_reported.insert(notice.file).second) return;
        handler = g_handler;
        if (!handler) {
            g_pending.push_back(std::move(notice));
            return;
        }
    }
    handler(notice);
}

// "registry.sqlite.corrupt-20261213T174500Z", numbered when taken.
std::string AsideName(const std::string& file)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::string name = file + ".corrupt-" + stamp;
    struct stat st;
    for (int n = 2; lstat(name.c_str(), &st) == 0; ++n) {
        name = file + ".corrupt-" + stamp + "-" + std::to_string(n);
    }
    return name;
}

// Moves a damaged store and its journal aside, kept for the user; the next
// operation starts a fresh one. False when it could not be moved.
bool SetAside(const std::string& file)
{
    t_run.Forget(file);
    auto it = t_cache.byFile.find(file);
    if (it != t_cache.byFile.end()) {
        t_cache.Drop(it->second);
        t_cache.byFile.erase(it);
    }
    const std::string aside = AsideName(file);
    if (rename(file.c_str(), aside.c_str()) != 0) {
        // Another thread or program moved it first.
        return errno == ENOENT;
    }
    (void)rename((file + "-wal").c_str(), (aside + "-wal").c_str());
    (void)unlink((file + "-shm").c_str());
    (void)rename((file + "-journal").c_str(), (aside + "-journal").c_str());
    Report(DamageNotice{file, aside});
    return true;
}

// Runs op on the store's connection; damage met on the way is handled as
// DamageNotice says, and the operation tried once more on the fresh store.
template <class Result, class Op>
Result Guarded(const std::string& file, Store::Journal journal, bool recover, bool forWrite, Result failed, Op op)
{
    if (t_transacting != nullptr) {
        if (*t_transacting != file) return failed;
        // The store cannot be set aside under an open transaction.
        recover = false;
    }
    for (int attempt = 0;; ++attempt) {
        t_damaged = false;
        sqlite3* db = Connect(file, journal, forWrite);
        Result result = db ? op(db) : failed;
        if (!t_damaged) return result;
        if (!recover || attempt > 0 || !SetAside(file)) {
            Report(DamageNotice{file, std::string()});
            return failed;
        }
    }
}

} // namespace

void SetDamageHandler(DamageHandler handler)
{
    std::vector<DamageNotice> pending;
    {
        std::lock_guard<std::mutex> lock(g_damage);
        g_handler = handler;
        if (handler) pending.swap(g_pending);
    }
    for (const DamageNotice& notice : pending) handler(notice);
}

Store::Store(Hive hive)
    : m_file(HiveFile(hive)),
      m_journal(hive == Hive::LocalMachine ? Journal::Rollback : Journal::Wal),
      m_recover(hive == Hive::CurrentUser)
{ }

Store::Store(std::string file, Journal journal) : m_file(std::move(file)), m_journal(journal)
{ }

ThreadRun::ThreadRun()
{
    ++t_run.depth;
}

ThreadRun::~ThreadRun()
{
    if (--t_run.depth > 0) return;
    t_run.checked.clear();
    t_run.found.clear();
    t_run.made.clear();
}

bool Store::KeyExists(std::u16string_view key) const
{
    const auto parts = SplitKey(key);
    if (!parts) return false;
    std::pair<std::string, std::u16string> known{m_file, JoinFolded(*parts, parts->size())};
    if (t_run.depth > 0 && t_run.found.count(known) != 0) return true;
    const bool exists = Guarded(m_file, m_journal, m_recover, false, false,
                                [&](sqlite3* db) { return KeyRowExists(db, known.second); });
    if (exists && t_run.depth > 0) t_run.found.insert(std::move(known));
    return exists;
}

bool Store::CreateKey(std::u16string_view key) const
{
    const auto parts = SplitKey(key);
    if (!parts) return false;
    std::pair<std::string, std::u16string> known;
    if (t_run.depth > 0) {
        known = {m_file, JoinFolded(*parts, parts->size())};
        if (t_run.made.count(known) != 0) return true;
    }
    const bool made = Guarded(m_file, m_journal, m_recover, true, false, [&](sqlite3* db) {
        // A key there already (with its parents, made with it) is not made
        // again: a write takes the store's write lock and its journal.
        // Every settings object opens its key so, for reading as well.
        // A store that cannot be written still refuses, as before.
        if (sqlite3_db_readonly(db, "main") == 0 && KeyRowExists(db, JoinFolded(*parts, parts->size()))) return true;
        Transaction tx(db, true);
        if (!tx.Ok() || !InsertKeyPath(db, *parts)) return false;
        return tx.Commit();
    });
    if (made && t_run.depth > 0) {
        t_run.found.insert(known);
        t_run.made.insert(std::move(known));
    }
    return made;
}

namespace {

std::optional<Value> ReadValue(sqlite3* db, const std::vector<std::u16string>& parts, std::u16string_view name)
{
    Statement q(db, Sql::ReadValue);
    if (!q.Ok()) return std::nullopt; // e.g. a database without tables yet
    q.Bind(1, ToBlob(JoinFolded(parts, parts.size())));
    q.Bind(2, ToBlob(FoldName(name)));
    if (q.Step() != SQLITE_ROW) return std::nullopt;
    Value v;
    v.type = static_cast<std::uint32_t>(sqlite3_column_int64(q.Get(), 0));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(q.Get(), 1));
    const int size = sqlite3_column_bytes(q.Get(), 1);
    if (data && size > 0) v.data.assign(data, data + size);
    return v;
}

bool WriteValue(sqlite3* db, const std::vector<std::u16string>& parts, std::u16string_view name, std::uint32_t type,
                const void* data, std::size_t size)
{
    Transaction tx(db, true);
    if (!tx.Ok() || !InsertKeyPath(db, parts)) return false;
    Statement up(db, Sql::WriteValue);
    if (!up.Ok()) return false;
    up.Bind(1, ToBlob(JoinFolded(parts, parts.size())));
    up.Bind(2, ToBlob(FoldName(name)));
    up.Bind(3, ToBlob(name));
    up.Bind(4, static_cast<std::int64_t>(type));
    up.BindRaw(5, data, size);
    if (up.Step() != SQLITE_DONE) return false;
    return tx.Commit();
}

std::optional<std::vector<std::u16string>> ListSubKeys(sqlite3* db, const std::vector<std::u16string>& parts)
{
    const std::u16string folded = JoinFolded(parts, parts.size());
    Transaction tx(db, false);
    if (!tx.Ok()) return std::nullopt;
    // Each name with its folded form, which orders the list.
    std::vector<std::pair<std::u16string, std::u16string>> found;
    std::vector<std::u16string> names;
    Statement q(db, Sql::SubKeys);
    if (!q.Ok()) {
        // No tables yet: only the root exists, and it is empty.
        if (folded.empty()) return names;
        return std::nullopt;
    }
    if (!KeyRowExists(db, folded)) return std::nullopt;
    q.Bind(1, ToBlob(folded));
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW) {
        std::u16string name = FromBlob(sqlite3_column_blob(q.Get(), 0), sqlite3_column_bytes(q.Get(), 0));
        found.emplace_back(FoldName(name), std::move(name));
    }
    if (rc != SQLITE_DONE) return std::nullopt;
    tx.Commit();
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    names.reserve(found.size());
    for (auto& entry : found) names.push_back(std::move(entry.second));
    return names;
}

std::optional<std::vector<std::u16string>> ListValueNames(sqlite3* db, const std::vector<std::u16string>& parts)
{
    const std::u16string folded = JoinFolded(parts, parts.size());
    Transaction tx(db, false);
    if (!tx.Ok()) return std::nullopt;
    std::vector<std::u16string> names;
    Statement q(db, Sql::ValueNames);
    if (!q.Ok()) {
        if (folded.empty()) return names; // no tables yet: an empty root
        return std::nullopt;
    }
    if (!KeyRowExists(db, folded)) return std::nullopt;
    q.Bind(1, ToBlob(folded));
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        names.push_back(FromBlob(sqlite3_column_blob(q.Get(), 0), sqlite3_column_bytes(q.Get(), 0)));
    if (rc != SQLITE_DONE) return std::nullopt;
    tx.Commit();
    return names;
}

bool RemoveValue(sqlite3* db, const std::vector<std::u16string>& parts, std::u16string_view name)
{
    Transaction tx(db, true);
    if (!tx.Ok()) return false;
    Statement del(db, Sql::DeleteValue);
    if (!del.Ok()) return false;
    del.Bind(1, ToBlob(JoinFolded(parts, parts.size())));
    del.Bind(2, ToBlob(FoldName(name)));
    if (del.Step() != SQLITE_DONE) return false;
    return tx.Commit();
}

bool RemoveTree(sqlite3* db, const std::vector<std::u16string>& parts)
{
    Transaction tx(db, true);
    if (!tx.Ok()) return false;
    const std::string folded = ToBlob(JoinFolded(parts, parts.size()));
    // Descendants are the paths that begin with the key and a backslash
    // (UTF-16LE "\\" is 5C 00); blobs compare bytewise, so a range selects
    // them: [prefix, prefix with its last byte raised).
    std::string low = folded;
    low.push_back('\x5C');
    low.push_back('\x00');
    std::string high = folded;
    high.push_back('\x5C');
    high.push_back('\x01');
    for (const Sql which : {Sql::DeleteTreeValues, Sql::DeleteTreeKeys}) {
        Statement del(db, which);
        if (!del.Ok()) return false;
        del.Bind(1, folded);
        del.Bind(2, low);
        del.Bind(3, high);
        if (del.Step() != SQLITE_DONE) return false;
    }
    return tx.Commit();
}

// The rows of the tree at parts whose content ReplaceTree compares: keys by
// folded path with their parent and spelling, values by folded key and name
// with their spelling, type and data.
struct TreeRows {
    std::map<std::string, std::pair<std::string, std::string>> keys;
    std::map<std::pair<std::string, std::string>, std::tuple<std::string, std::int64_t, std::string>> values;
    bool operator==(const TreeRows&) const = default;
};

std::string ColumnBlob(sqlite3_stmt* stmt, int column)
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    const int size = sqlite3_column_bytes(stmt, column);
    return data && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::optional<TreeRows> ReadTreeRows(sqlite3* db, const std::vector<std::u16string>& parts)
{
    const std::string folded = ToBlob(JoinFolded(parts, parts.size()));
    // The same range as RemoveTree's: the key and the paths below it.
    std::string low = folded, high = folded;
    low.append("\x5C\x00", 2);
    high.append("\x5C\x01", 2);
    TreeRows rows;
    Statement keys(db, Sql::TreeKeys);
    Statement values(db, Sql::TreeValues);
    if (!keys.Ok() || !values.Ok()) return std::nullopt;
    for (Statement* q : {&keys, &values}) {
        q->Bind(1, folded);
        q->Bind(2, low);
        q->Bind(3, high);
    }
    int rc;
    while ((rc = keys.Step()) == SQLITE_ROW)
        rows.keys[ColumnBlob(keys.Get(), 0)] = {ColumnBlob(keys.Get(), 1), ColumnBlob(keys.Get(), 2)};
    if (rc != SQLITE_DONE) return std::nullopt;
    while ((rc = values.Step()) == SQLITE_ROW)
        rows.values[{ColumnBlob(values.Get(), 0), ColumnBlob(values.Get(), 1)}] = {
            ColumnBlob(values.Get(), 2), sqlite3_column_int64(values.Get(), 3), ColumnBlob(values.Get(), 4)};
    if (rc != SQLITE_DONE) return std::nullopt;
    return rows;
}

// The key path of a tree's member: the tree's parts and the relative ones.
std::optional<std::vector<std::u16string>> MemberParts(const std::vector<std::u16string>& tree,
                                                      std::u16string_view relative)
{
    auto below = SplitKey(relative);
    if (!below) return std::nullopt;
    std::vector<std::u16string> parts = tree;
    parts.insert(parts.end(), below->begin(), below->end());
    return parts;
}

// What the tree holds once written: each member key with every key between
// it and the tree's own, and the values; with the paths of the keys and of
// the values' keys. False for a member outside the tree or a value too long.
bool WantedTree(const std::vector<std::u16string>& parts, const std::vector<TreeValue>& values,
                const std::vector<std::u16string>& keys, TreeRows& wanted,
                std::vector<std::vector<std::u16string>>& keyParts,
                std::vector<std::vector<std::u16string>>& valueParts)
{
    auto addKey = [&](const std::vector<std::u16string>& member) {
        for (std::size_t n = parts.size(); n <= member.size(); ++n)
            wanted.keys[ToBlob(JoinFolded(member, n))] = {ToBlob(JoinFolded(member, n - 1)), ToBlob(member[n - 1])};
        keyParts.push_back(member);
    };
    addKey(parts);
    for (const std::u16string& key : keys) {
        const auto member = MemberParts(parts, key);
        if (!member) return false;
        addKey(*member);
    }
    for (const TreeValue& v : values) {
        const auto member = MemberParts(parts, v.key);
        if (!member || v.data.size() > 0x7FFFFFFF) return false;
        addKey(*member);
        valueParts.push_back(*member);
        wanted.values[{ToBlob(JoinFolded(*member, member->size())), ToBlob(FoldName(v.name))}] = {
            ToBlob(v.name), static_cast<std::int64_t>(v.type), std::string(v.data.begin(), v.data.end())};
    }
    return true;
}

bool ReplaceTreeRows(sqlite3* db, const std::vector<std::u16string>& parts, const std::vector<TreeValue>& values,
                     const std::vector<std::u16string>& keys)
{
    TreeRows wanted;
    std::vector<std::vector<std::u16string>> keyParts, valueParts;
    if (!WantedTree(parts, values, keys, wanted, keyParts, valueParts)) return false;

    Transaction tx(db, true);
    if (!tx.Ok()) return false;
    const auto held = ReadTreeRows(db, parts);
    if (held && *held == wanted) return tx.Commit();
    if (!RemoveTree(db, parts)) return false;
    for (const auto& member : keyParts)
        if (!InsertKeyPath(db, member)) return false;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!WriteValue(db, valueParts[i], values[i].name, values[i].type, values[i].data.data(),
                        values[i].data.size()))
            return false;
    return tx.Commit();
}

} // namespace

TreeValue TextValue(std::u16string key, std::u16string name, std::u16string_view text)
{
    TreeValue value{std::move(key), std::move(name), REG_SZ, {}};
    value.data.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    value.data.insert(value.data.end(), {0, 0});
    return value;
}

std::optional<Value> Store::GetValue(std::u16string_view key, std::u16string_view name) const
{
    const auto parts = SplitKey(key);
    if (!parts) return std::nullopt;
    return Guarded(m_file, m_journal, m_recover, false, std::optional<Value>(),
                   [&](sqlite3* db) { return ReadValue(db, *parts, name); });
}

bool Store::SetValue(std::u16string_view key, std::u16string_view name, std::uint32_t type, const void* data,
                     std::size_t size) const
{
    const auto parts = SplitKey(key);
    if (!parts || size > 0x7FFFFFFF || (size && !data)) return false;
    return Guarded(m_file, m_journal, m_recover, true, false, [&](sqlite3* db) {
        // A value that already is as written is left as it is, as CreateKey
        // leaves a key (a project's open writes the settings it read).
        if (sqlite3_db_readonly(db, "main") == 0 && KeyRowExists(db, JoinFolded(*parts, parts->size()))) {
            const std::optional<Value> stored = ReadValue(db, *parts, name);
            if (stored && stored->type == type && stored->data.size() == size &&
                (size == 0 || std::memcmp(stored->data.data(), data, size) == 0))
                return true;
        }
        return WriteValue(db, *parts, name, type, data, size);
    });
}

std::optional<std::vector<std::u16string>> Store::SubKeys(std::u16string_view key) const
{
    const auto parts = SplitKey(key);
    if (!parts) return std::nullopt;
    return Guarded(m_file, m_journal, m_recover, false, std::optional<std::vector<std::u16string>>(),
                   [&](sqlite3* db) { return ListSubKeys(db, *parts); });
}

std::optional<std::vector<std::u16string>> Store::ValueNames(std::u16string_view key) const
{
    const auto parts = SplitKey(key);
    if (!parts) return std::nullopt;
    return Guarded(m_file, m_journal, m_recover, false, std::optional<std::vector<std::u16string>>(),
                   [&](sqlite3* db) { return ListValueNames(db, *parts); });
}

bool Store::DeleteValue(std::u16string_view key, std::u16string_view name) const
{
    const auto parts = SplitKey(key);
    if (!parts) return false;
    struct stat st;
    if (stat(m_file.c_str(), &st) != 0) return errno == ENOENT; // no store: nothing to delete
    return Guarded(m_file, m_journal, m_recover, true, false,
                   [&](sqlite3* db) { return RemoveValue(db, *parts, name); });
}

bool Store::Transact(const std::function<bool()>& writes) const
{
    // A second file in the same transaction could not be undone with it.
    if (t_transacting != nullptr) return *t_transacting == m_file && writes();
    const bool done = Guarded(m_file, m_journal, m_recover, true, false, [&](sqlite3* db) {
        Transaction tx(db, true);
        if (!tx.Ok()) return false;
        t_transacting = &m_file;
        const bool written = writes();
        t_transacting = nullptr;
        return written && tx.Commit();
    });
    // Keys found or made inside may have been undone with it.
    t_run.ForgetKeys(m_file);
    return done;
}

bool Store::Read(const std::function<bool()>& reads) const
{
    if (t_transacting != nullptr) return *t_transacting == m_file && reads();
    return Guarded(m_file, m_journal, m_recover, false, false, [&](sqlite3* db) {
        Transaction tx(db, false);
        if (!tx.Ok()) return false;
        t_transacting = &m_file;
        const bool answer = reads();
        t_transacting = nullptr;
        // Nothing was written: the end only lets the snapshot go.
        tx.Commit();
        return answer;
    });
}

bool Store::ReplaceTree(std::u16string_view key, const std::vector<TreeValue>& values,
                        const std::vector<std::u16string>& keys) const
{
    t_run.ForgetKeys(m_file);
    const auto parts = SplitKey(key);
    if (!parts || parts->empty()) return false;
    return Guarded(m_file, m_journal, m_recover, true, false,
                   [&](sqlite3* db) { return ReplaceTreeRows(db, *parts, values, keys); });
}

bool Store::TreeHolds(std::u16string_view key, const std::vector<TreeValue>& values,
                      const std::vector<std::u16string>& keys) const
{
    const auto parts = SplitKey(key);
    if (!parts || parts->empty()) return false;
    TreeRows wanted;
    std::vector<std::vector<std::u16string>> keyParts, valueParts;
    if (!WantedTree(*parts, values, keys, wanted, keyParts, valueParts)) return false;
    return Guarded(m_file, m_journal, m_recover, false, false, [&](sqlite3* db) {
        const auto held = ReadTreeRows(db, *parts);
        return held && *held == wanted;
    });
}

bool Store::DeleteTree(std::u16string_view key) const
{
    t_run.ForgetKeys(m_file);
    const auto parts = SplitKey(key);
    if (!parts || parts->empty()) return false;
    struct stat st;
    if (stat(m_file.c_str(), &st) != 0) return errno == ENOENT;
    return Guarded(m_file, m_journal, m_recover, true, false, [&](sqlite3* db) { return RemoveTree(db, *parts); });
}

} // namespace Discaro::Registry
