#pragma once

#include "platform/Registry.h"
#include "platform/SettingsStore.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// An open key of the settings store, named like a registry key: a root and a backslash path,
// "HKEY_CURRENT_USER\SOFTWARE\Quandorix\Trevolan\Settings". Names compare without regard to ASCII case.
// A key deleted by anyone while open answers ERROR_KEY_DELETED. Every operation returns a registry result code.
class RegistryKey {
public:
    RegistryKey() = default;

    // Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist.
    static RegResult open(std::string_view path, RegistryKey& key);
    // Opens the key, creating it and every missing key above it.
    static RegResult create(std::string_view path, RegistryKey& key);
    // Deletes the key with all its values and subkeys.
    static RegResult remove(std::string_view path);

    RegResult openSubkey(std::string_view subPath, RegistryKey& key) const;
    RegResult createSubkey(std::string_view subPath, RegistryKey& key) const;
    // Deletes a key below this one, with everything below it.
    RegResult deleteSubkey(std::string_view subPath) const;

    bool isOpen() const { return m_store != nullptr; }
    void close();

    RegResult setDword(std::string_view name, uint32_t value) const;
    RegResult setString(std::string_view name, std::string_view value) const;
    RegResult setBinary(std::string_view name, std::span<const uint8_t> value) const;
    RegResult setValue(std::string_view name, uint32_t type, std::span<const uint8_t> data) const;

    // Typed reads: ERROR_UNSUPPORTED_TYPE when the value exists with another type. A string reads from REG_SZ
    // and REG_EXPAND_SZ (unexpanded), up to its first NUL.
    RegResult getDword(std::string_view name, uint32_t& value) const;
    RegResult getString(std::string_view name, std::string& value) const;
    RegResult getBinary(std::string_view name, std::vector<uint8_t>& value) const;
    // Raw read into a caller's buffer, as RegQueryValueEx: `size` carries the buffer's size in and the data's
    // size out; strings come with their terminating NUL. A buffer too small gives ERROR_MORE_DATA with the
    // size needed; a null `data` asks only for type and size.
    RegResult queryValue(std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const;
    RegResult deleteValue(std::string_view name) const;

    // Index-based enumeration: ERROR_NO_MORE_ITEMS past the last item.
    RegResult enumKey(uint32_t index, std::string& name) const;
    RegResult enumValue(uint32_t index, std::string& name, uint32_t* type = nullptr) const;
    std::vector<std::string> subkeyNames() const;
    std::vector<std::string> valueNames() const;

private:
    RegResult resolve(std::string_view subPath, bool create, RegistryKey& key) const;
    RegResult fetch(std::string_view name, uint32_t& type, std::vector<uint8_t>& data) const;

    std::shared_ptr<SettingsStore> m_store;
    SettingsStore::KeyId m_id = 0;
};

}  // namespace plat
