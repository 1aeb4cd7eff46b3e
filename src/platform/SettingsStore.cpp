/*
 * Keeps registry-style keys and typed values in one SQLite database per root, in a private
 * per-user folder. forRoot maps a root name to a database path and returns a shared store, reusing
 * a live one from a process-wide cache of weak pointers. Keys form a tree in the keys table,
 * values hang off a key in vals, and names match case-insensitively through a folded copy stored
 * beside each name. Every store operation takes the store's mutex, and every change runs inside a
 * WriteTransaction, so a failure part-way leaves nothing behind.
 */
#include "platform/SettingsStore.h"

#include "platform/Files.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace plat {

namespace {

// Bounds both SQLite's busy wait and the WAL retry loop in enableWal.
constexpr int kBusyTimeoutMs = 10'000;

struct RootName {
    const char* canonical;
    const char* shortName;
};
// Each root answers to its full name or its short form, compared folded, so hkcu and
// HKEY_current_user both name HKEY_CURRENT_USER.
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR"},
    {"HKEY_CURRENT_USER", "HKCU"},
    {"HKEY_LOCAL_MACHINE", "HKLM"},
    {"HKEY_USERS", "HKU"},
    {"HKEY_CURRENT_CONFIG", "HKCC"},
};

// Names are stored as given and uniqueness runs on the folded copy, so Foo and FOO are one key
// under a parent. Deleting a key cascades to its subkeys and their values, which needs
// foreign_keys on, as openDatabase sets. The parentless row with id 1 is inserted once and left
// alone on later opens.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, fold);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');";

// One prepared statement; every outside value goes in through bind.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        // On failure m_stmt may stay null and m_rc keeps the error, so ok() turns false and step()
        // refuses to run.
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
    Statement& bind(int i, int64_t v)
    {
        track(sqlite3_bind_int64(m_stmt, i, v));
        return *this;
    }
    Statement& bind(int i, std::string_view text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive the call.
        track(sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int i, std::span<const uint8_t> data)
    {
        // A null pointer would bind SQL NULL; an empty value is a zero-length blob.
        if (data.empty())
            track(sqlite3_bind_zeroblob(m_stmt, i, 0));
        else
            track(sqlite3_bind_blob(m_stmt, i, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step()
    {
        // A failed prepare or any failed bind makes step report SQLITE_ERROR, so a chain of bind
        // calls need only check step's result.
        if (!ok() || m_bindFailed)
            return SQLITE_ERROR;
        return sqlite3_step(m_stmt);
    }
    int64_t int64(int col) { return sqlite3_column_int64(m_stmt, col); }
    std::string text(int col)
    {
        // Read through the blob accessor so the bytes come back as stored; the length is taken
        // after the pointer, once any conversion is done.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_blob(m_stmt, col));
        int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::string(p, static_cast<size_t>(n)) : std::string();
    }
    std::vector<uint8_t> blob(int col)
    {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(m_stmt, col));
        int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }

private:
    void track(int rc)
    {
        if (rc != SQLITE_OK)
            m_bindFailed = true;
    }
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
    bool m_bindFailed = false;
};

bool exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Switching a new database to WAL can fail with SQLITE_BUSY at once, without the busy handler, while another
// process makes the same switch; it is tried again for as long as the busy handler would wait.
bool enableWal(sqlite3* db)
{
    constexpr int kRetryMs = 5;
    for (int waitedMs = 0;; waitedMs += kRetryMs) {
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            return true;
        // The mask keeps SQLite's primary result code, so extended busy codes count as busy; the
        // wait is capped at kBusyTimeoutMs, about 2000 tries of 5 ms.
        if ((rc & 0xFF) != SQLITE_BUSY || waitedMs >= kBusyTimeoutMs)
            return false;
        sqlite3_sleep(kRetryMs);
    }
}

// A write transaction; rolled back unless committed. IMMEDIATE takes the write lock up front, so two writers
// queue on the busy handler instead of failing on a lock upgrade half-way.
class WriteTransaction {
public:
    explicit WriteTransaction(sqlite3* db)
        : m_db(db)
        , m_open(exec(db, "BEGIN IMMEDIATE"))
    {
    }
    ~WriteTransaction()
    {
        if (m_open)
            exec(m_db, "ROLLBACK");
    }
    bool open() const { return m_open; }
    bool commit()
    {
        // Cleared first so the destructor never rolls back a second time; a failed COMMIT is
        // rolled back here instead.
        m_open = false;
        if (exec(m_db, "COMMIT"))
            return true;
        exec(m_db, "ROLLBACK");
        return false;
    }

private:
    sqlite3* m_db;
    bool m_open;
};

std::mutex s_cacheMutex;
// Holds no ownership: once the last store for a path is released its entry expires, and the next
// forRoot opens a new connection and overwrites the entry.
std::map<std::string, std::weak_ptr<SettingsStore>>* s_cache = new std::map<std::string, std::weak_ptr<SettingsStore>>;  // guarded by s_cacheMutex

std::string homeFolder()
{
    // HOME counts only when absolute; otherwise the password entry of the effective user gives the
    // folder, and an empty result means neither was found.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace

std::string foldName(std::string_view name)
{
    std::string out(name);
    // ASCII only: bytes outside A to Z, including every byte of a multi-byte UTF-8 character, are
    // kept, so non-ASCII names compare case-sensitively.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> SettingsStore::canonicalRoot(std::string_view name)
{
    std::string folded = foldName(name);
    for (const RootName& r : kRoots)
        if (folded == foldName(r.canonical) || folded == foldName(r.shortName))
            return std::string(r.canonical);
    return std::nullopt;
}

std::optional<std::string> SettingsStore::folder()
{
    std::string path;
    // A program-specific variable, when set and non-empty, is used as given; XDG_CONFIG_HOME
    // counts only when absolute; the home folder comes last. The folder is created with mode 0700,
    // and if that fails no path is returned.
    if (const char* home = std::getenv("TREVOLAN_HOME"); home && home[0]) {
        path = home;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        path = std::string(xdg) + "/trevolan";
    } else {
        std::string h = homeFolder();
        if (h.empty())
            return std::nullopt;
        path = h + "/.config/trevolan";
    }
    if (!createFolders(path, 0700))
        return std::nullopt;
    return path;
}

std::shared_ptr<SettingsStore> SettingsStore::forRoot(std::string_view root, RegResult& error)
{
    std::optional<std::string> canonical = canonicalRoot(root);
    if (!canonical) {
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    std::optional<std::string> dir = folder();
    if (!dir) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // E.g. the folder plus /HKEY_CURRENT_USER.db; using the canonical name keeps HKCU and
    // HKEY_CURRENT_USER on one file.
    std::string path = *dir + "/" + *canonical + ".db";

    // The lock is held across the open so two threads asking for the same root share one
    // connection. A cache hit returns without writing `error`.
    std::lock_guard guard(s_cacheMutex);
    if (auto it = s_cache->find(path); it != s_cache->end())
        if (std::shared_ptr<SettingsStore> store = it->second.lock())
            return store;
    sqlite3* db = openDatabase(path, error);
    if (!db)
        return nullptr;
    std::shared_ptr<SettingsStore> store(new SettingsStore(db));
    (*s_cache)[path] = store;
    error = ERROR_SUCCESS;
    return store;
}

sqlite3* SettingsStore::openDatabase(const std::string& path, RegResult& error)
{
    // Created here rather than by SQLite so that the file is private from the start; the journal files
    // SQLite makes take the database's mode.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link.
    if (fd < 0) {
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    ::close(fd);

    sqlite3* db = nullptr;
    // FULLMUTEX lets SQLite serialize calls on the one connection; opening without
    // SQLITE_OPEN_CREATE relies on the file made just above.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // Calls wait up to kBusyTimeoutMs on locks held by other connections before reporting busy.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // FULL: a commit that returned is on disk, not only handed to the kernel.
    bool ok = enableWal(db) && exec(db, "PRAGMA synchronous=FULL") &&
              exec(db, "PRAGMA foreign_keys=ON");
    if (ok) {
        WriteTransaction tx(db);
        // The schema is made inside an immediate transaction, so processes opening a new database
        // at the same time create it one after another.
        ok = tx.open() && exec(db, kSchema) && tx.commit();
    }
    if (!ok) {
        sqlite3_close(db);
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    return db;
}

SettingsStore::SettingsStore(sqlite3* db)
    : m_db(db)
{
}

SettingsStore::~SettingsStore()
{
    sqlite3_close(m_db);
}

bool SettingsStore::keyExists(KeyId key)
{
    Statement st(m_db, "SELECT 1 FROM keys WHERE id = ?");
    return st.bind(1, key).step() == SQLITE_ROW;
}

RegResult SettingsStore::missingResult(KeyId key)
{
    // A miss under a key that still exists is ERROR_FILE_NOT_FOUND; if the key itself has gone,
    // ERROR_KEY_DELETED.
    return keyExists(key) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
}

RegResult SettingsStore::findKey(KeyId parent, const std::vector<std::string>& parts, KeyId& id)
{
    std::lock_guard guard(m_mutex);
    // With no parts only the parent's existence is checked; otherwise the walk proves each step
    // exists.
    if (parts.empty() && !keyExists(parent))
        return ERROR_KEY_DELETED;
    KeyId current = parent;
    for (const std::string& part : parts) {
        Statement st(m_db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
        int rc = st.bind(1, current).bind(2, foldName(part)).step();
        if (rc == SQLITE_DONE)
            return current == parent ? missingResult(parent) : ERROR_FILE_NOT_FOUND;
        if (rc != SQLITE_ROW)
            return ERROR_CANTREAD;
        current = st.int64(0);
    }
    id = current;
    return ERROR_SUCCESS;
}

RegResult SettingsStore::createKey(KeyId parent, const std::vector<std::string>& parts, KeyId& id)
{
    std::lock_guard guard(m_mutex);
    WriteTransaction tx(m_db);
    if (!tx.open())
        return ERROR_CANTWRITE;
    if (!keyExists(parent))
        return ERROR_KEY_DELETED;
    KeyId current = parent;
    for (const std::string& part : parts) {
        std::string fold = foldName(part);
        // Existing keys are left alone and then looked up, so a partly present path reuses its
        // keys with their first spelling; any return before commit rolls back keys made earlier in
        // the walk.
        Statement insert(m_db, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?) "
                               "ON CONFLICT(parent, fold) DO NOTHING");
        if (insert.bind(1, current).bind(2, part).bind(3, fold).step() != SQLITE_DONE)
            return ERROR_CANTWRITE;
        Statement select(m_db, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
        if (select.bind(1, current).bind(2, fold).step() != SQLITE_ROW)
            return ERROR_CANTWRITE;
        current = select.int64(0);
    }
    if (!tx.commit())
        return ERROR_CANTWRITE;
    id = current;
    return ERROR_SUCCESS;
}

RegResult SettingsStore::deleteKey(KeyId key)
{
    // The root is refused before any lock is taken or transaction begun.
    if (key == kRootKey)
        return ERROR_ACCESS_DENIED;
    std::lock_guard guard(m_mutex);
    WriteTransaction tx(m_db);
    if (!tx.open())
        return ERROR_CANTWRITE;
    Statement st(m_db, "DELETE FROM keys WHERE id = ?");
    if (st.bind(1, key).step() != SQLITE_DONE)
        return ERROR_CANTWRITE;
    // No row deleted means the key was not there; the return rolls the empty transaction back.
    if (sqlite3_changes(m_db) == 0)
        return ERROR_FILE_NOT_FOUND;
    return tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

RegResult SettingsStore::setValue(KeyId key, std::string_view name, uint32_t type, std::span<const uint8_t> data)
{
    std::lock_guard guard(m_mutex);
    WriteTransaction tx(m_db);
    if (!tx.open())
        return ERROR_CANTWRITE;
    if (!keyExists(key))
        return ERROR_KEY_DELETED;
    // Updating in place keeps the name's first spelling and the value's place in the enumeration.
    Statement st(m_db, "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
                       "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    st.bind(1, key).bind(2, name).bind(3, foldName(name)).bind(4, static_cast<int64_t>(type)).bindBlob(5, data);
    if (st.step() != SQLITE_DONE)
        return ERROR_CANTWRITE;
    return tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

RegResult SettingsStore::getValue(KeyId key, std::string_view name, uint32_t& type, std::vector<uint8_t>& data)
{
    std::lock_guard guard(m_mutex);
    Statement st(m_db, "SELECT type, data FROM vals WHERE key = ? AND fold = ?");
    int rc = st.bind(1, key).bind(2, foldName(name)).step();
    if (rc == SQLITE_DONE)
        return missingResult(key);
    if (rc != SQLITE_ROW)
        return ERROR_CANTREAD;
    type = static_cast<uint32_t>(st.int64(0));
    // type and data are written only on success.
    data = st.blob(1);
    return ERROR_SUCCESS;
}

RegResult SettingsStore::deleteValue(KeyId key, std::string_view name)
{
    std::lock_guard guard(m_mutex);
    WriteTransaction tx(m_db);
    if (!tx.open())
        return ERROR_CANTWRITE;
    Statement st(m_db, "DELETE FROM vals WHERE key = ? AND fold = ?");
    if (st.bind(1, key).bind(2, foldName(name)).step() != SQLITE_DONE)
        return ERROR_CANTWRITE;
    if (sqlite3_changes(m_db) == 0)
        return missingResult(key);
    return tx.commit() ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

RegResult SettingsStore::enumRow(const char* sql, KeyId key, uint32_t index, std::string& name, uint32_t& type)
{
    std::lock_guard guard(m_mutex);
    Statement st(m_db, sql);
    // Each call reruns the query and skips `index` rows, so a change between calls can shift what
    // later indexes return.
    int rc = st.bind(1, key).bind(2, static_cast<int64_t>(index)).step();
    if (rc == SQLITE_DONE)
        return keyExists(key) ? ERROR_NO_MORE_ITEMS : ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW)
        return ERROR_CANTREAD;
    name = st.text(0);
    type = static_cast<uint32_t>(st.int64(1));
    return ERROR_SUCCESS;
}

RegResult SettingsStore::enumKey(KeyId key, uint32_t index, std::string& name)
{
    uint32_t unused = 0;
    // Subkeys come sorted by folded name, then by spelling; the constant 0 fills the type column
    // that enumRow reads.
    return enumRow("SELECT name, 0 FROM keys WHERE parent = ? ORDER BY fold, name LIMIT 1 OFFSET ?", key, index,
                   name, unused);
}

RegResult SettingsStore::enumValue(KeyId key, uint32_t index, std::string& name, uint32_t& type)
{
    // Values come in rowid order, which the upsert in setValue keeps when a value is overwritten.
    return enumRow("SELECT name, type FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?", key, index, name,
                   type);
}

RegResult SettingsStore::listNames(const char* sql, KeyId key, std::vector<std::string>& names)
{
    std::lock_guard guard(m_mutex);
    if (!keyExists(key))
        return ERROR_KEY_DELETED;
    Statement st(m_db, sql);
    st.bind(1, key);
    // names is cleared before the rows are read; an error part-way leaves the rows read so far.
    names.clear();
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        names.push_back(st.text(0));
    return rc == SQLITE_DONE ? ERROR_SUCCESS : ERROR_CANTREAD;
}

RegResult SettingsStore::subkeyNames(KeyId key, std::vector<std::string>& names)
{
    return listNames("SELECT name FROM keys WHERE parent = ? ORDER BY fold, name", key, names);
}

RegResult SettingsStore::valueNames(KeyId key, std::vector<std::string>& names)
{
    return listNames("SELECT name FROM vals WHERE key = ? ORDER BY rowid", key, names);
}

}  // namespace plat
