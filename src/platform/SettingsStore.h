#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace plat {

// The settings of one registry root ("HKEY_CURRENT_USER", ...), kept in one SQLite database in the settings
// folder. Keys form a tree of rows; names compare without regard to ASCII case and keep the case they were
// first written with. Several processes may use the same database: it runs in WAL mode with a busy time-out,
// and every write is its own transaction, durable once the call returned.
class SettingsStore {
public:
    using KeyId = int64_t;
    static constexpr KeyId kRootKey = 1;

    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The store of `root` in the current settings folder, shared by every open key of this process.
    static std::shared_ptr<SettingsStore> forRoot(std::string_view root, RegResult& error);
    // The canonical name of a root ("HKCU" and "hkey_current_user" both give "HKEY_CURRENT_USER").
    static std::optional<std::string> canonicalRoot(std::string_view name);
    // The settings folder: TREVOLAN_HOME, else $XDG_CONFIG_HOME/trevolan, else ~/.config/trevolan. Created with
    // mode 0700 where missing; nullopt when it cannot be.
    static std::optional<std::string> folder();

    // Follows `parts` below `parent`; ERROR_FILE_NOT_FOUND when one is missing.
    RegResult findKey(KeyId parent, const std::vector<std::string>& parts, KeyId& id);
    // As findKey, creating what is missing.
    RegResult createKey(KeyId parent, const std::vector<std::string>& parts, KeyId& id);
    // Deletes the key with all its values and subkeys. The root cannot be deleted.
    RegResult deleteKey(KeyId key);

    RegResult setValue(KeyId key, std::string_view name, uint32_t type, std::span<const uint8_t> data);
    RegResult getValue(KeyId key, std::string_view name, uint32_t& type, std::vector<uint8_t>& data);
    RegResult deleteValue(KeyId key, std::string_view name);

    // Subkeys in name order (ignoring ASCII case), values in the order they were first written.
    RegResult enumKey(KeyId key, uint32_t index, std::string& name);
    RegResult enumValue(KeyId key, uint32_t index, std::string& name, uint32_t& type);
    RegResult subkeyNames(KeyId key, std::vector<std::string>& names);
    RegResult valueNames(KeyId key, std::vector<std::string>& names);

private:
    explicit SettingsStore(sqlite3* db);
    static sqlite3* openDatabase(const std::string& path, RegResult& error);
    bool keyExists(KeyId key);
    RegResult missingResult(KeyId key);
    RegResult enumRow(const char* sql, KeyId key, uint32_t index, std::string& name, uint32_t& type);
    RegResult listNames(const char* sql, KeyId key, std::vector<std::string>& names);

    std::mutex m_mutex;
    sqlite3* m_db;  // guarded by m_mutex
};

// ASCII lower case: the form names are compared in.
std::string foldName(std::string_view name);

}  // namespace plat
