/*
 * Provides registry-style keys backed by a SettingsStore. A RegistryKey holds a shared store
 * pointer and a key id, and a null store means the key is closed. Paths are backslash-separated
 * with a root name first: the root picks the store through SettingsStore::forRoot, and the rest is
 * split into parts that the store looks up or creates. Typed getters and setters pack values as
 * registry bytes, and queryValue follows the registry's size-query protocol. Calls that reach the
 * store on a closed key return ERROR_INVALID_HANDLE, while the name lists come back empty.
 */
#include "platform/RegistryKey.h"

#include <cstring>

namespace plat {

namespace {

// Splits a backslash path; empty parts (doubled, leading or trailing backslashes) are skipped.
bool splitPath(std::string_view path, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    // Uses <= so that a final part after the last backslash is read. For example, a doubled
    // backslash between a and b plus a trailing backslash still yields {a, b}, and an empty path
    // yields no parts. One part longer than kMaxKeyNameLength fails the whole split.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.size() > kMaxKeyNameLength)
            return false;
        if (!part.empty())
            parts.emplace_back(part);
        start = end + 1;
    }
    return true;
}

// Splits off the root name before the first backslash; with no backslash, rest is empty. The root
// is then opened as a key of its own.
RegResult rootOf(std::string_view path, RegistryKey& root, std::string_view& rest)
{
    size_t slash = path.find('\\');
    std::string_view rootName = path.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    return RegistryKey::open(rootName, root);
}

bool validValueName(std::string_view name)
{
    return name.size() <= kMaxValueNameLength;
}

}  // namespace

RegResult RegistryKey::open(std::string_view path, RegistryKey& key)
{
    key.close();
    size_t slash = path.find('\\');
    // A bare root name opens the store's root key directly.
    if (slash == std::string_view::npos) {
        RegResult error = ERROR_SUCCESS;
        std::shared_ptr<SettingsStore> store = SettingsStore::forRoot(path, error);
        if (!store)
            return error;
        key.m_store = std::move(store);
        key.m_id = SettingsStore::kRootKey;
        return ERROR_SUCCESS;
    }
    RegistryKey root;
    std::string_view rest;
    // Any other path opens the root, then looks up the rest without creating anything.
    if (RegResult rc = rootOf(path, root, rest); rc != ERROR_SUCCESS)
        return rc;
    return root.resolve(rest, false, key);
}

RegResult RegistryKey::create(std::string_view path, RegistryKey& key)
{
    key.close();
    RegistryKey root;
    std::string_view rest;
    if (RegResult rc = rootOf(path, root, rest); rc != ERROR_SUCCESS)
        return rc;
    return root.resolve(rest, true, key);
}

RegResult RegistryKey::remove(std::string_view path)
{
    RegistryKey root;
    std::string_view rest;
    if (RegResult rc = rootOf(path, root, rest); rc != ERROR_SUCCESS)
        return rc;
    return root.deleteSubkey(rest);
}

RegResult RegistryKey::resolve(std::string_view subPath, bool create, RegistryKey& key) const
{
    if (!m_store)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!splitPath(subPath, parts))
        return ERROR_INVALID_PARAMETER;
    SettingsStore::KeyId id = 0;
    // With create, the store makes missing parts; otherwise findKey fails with the store's code.
    // key is assigned only after the store succeeds.
    RegResult rc = create ? m_store->createKey(m_id, parts, id) : m_store->findKey(m_id, parts, id);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegistryKey opened;
    opened.m_store = m_store;
    opened.m_id = id;
    key = std::move(opened);
    return ERROR_SUCCESS;
}

RegResult RegistryKey::openSubkey(std::string_view subPath, RegistryKey& key) const
{
    return resolve(subPath, false, key);
}

RegResult RegistryKey::createSubkey(std::string_view subPath, RegistryKey& key) const
{
    return resolve(subPath, true, key);
}

RegResult RegistryKey::deleteSubkey(std::string_view subPath) const
{
    if (!m_store)
        return ERROR_INVALID_HANDLE;
    std::vector<std::string> parts;
    if (!splitPath(subPath, parts))
        return ERROR_INVALID_PARAMETER;
    // An empty sub-path would name this key itself; the caller says which key to delete.
    if (parts.empty())
        return ERROR_INVALID_PARAMETER;
    SettingsStore::KeyId id = 0;
    if (RegResult rc = m_store->findKey(m_id, parts, id); rc != ERROR_SUCCESS)
        return rc;
    return m_store->deleteKey(id);
}

void RegistryKey::close()
{
    m_store.reset();
    m_id = 0;
}

RegResult RegistryKey::setValue(std::string_view name, uint32_t type, std::span<const uint8_t> data) const
{
    if (!m_store)
        return ERROR_INVALID_HANDLE;
    if (!validValueName(name))
        return ERROR_INVALID_PARAMETER;
    return m_store->setValue(m_id, name, type, data);
}

RegResult RegistryKey::setDword(std::string_view name, uint32_t value) const
{
    // Little-endian: 0x12345678 is stored as 78 56 34 12, the same order getDword reassembles.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return setValue(name, REG_DWORD, bytes);
}

RegResult RegistryKey::setString(std::string_view name, std::string_view value) const
{
    auto bytes = std::span(reinterpret_cast<const uint8_t*>(value.data()), value.size());
    return setValue(name, REG_SZ, bytes);
}

RegResult RegistryKey::setBinary(std::string_view name, std::span<const uint8_t> value) const
{
    return setValue(name, REG_BINARY, value);
}

RegResult RegistryKey::fetch(std::string_view name, uint32_t& type, std::vector<uint8_t>& data) const
{
    if (!m_store)
        return ERROR_INVALID_HANDLE;
    return m_store->getValue(m_id, name, type, data);
}

RegResult RegistryKey::getDword(std::string_view name, uint32_t& value) const
{
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    if (RegResult rc = fetch(name, type, data); rc != ERROR_SUCCESS)
        return rc;
    // A DWORD must be exactly 4 bytes; any other type or size reads as ERROR_UNSUPPORTED_TYPE.
    if (type != REG_DWORD || data.size() != 4)
        return ERROR_UNSUPPORTED_TYPE;
    value = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
            static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    return ERROR_SUCCESS;
}

RegResult RegistryKey::getString(std::string_view name, std::string& value) const
{
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    if (RegResult rc = fetch(name, type, data); rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    std::string text(data.begin(), data.end());
    // Cuts at the first NUL, so stored bytes a, b, NUL, c read as "ab", and a stored terminator is
    // dropped.
    text.resize(std::strlen(text.c_str()));
    value = std::move(text);
    return ERROR_SUCCESS;
}

RegResult RegistryKey::getBinary(std::string_view name, std::vector<uint8_t>& value) const
{
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
    if (RegResult rc = fetch(name, type, data); rc != ERROR_SUCCESS)
        return rc;
    if (type != REG_BINARY)
        return ERROR_UNSUPPORTED_TYPE;
    value = std::move(data);
    return ERROR_SUCCESS;
}

RegResult RegistryKey::queryValue(std::string_view name, uint32_t* type, uint8_t* data, uint32_t* size) const
{
    // A data buffer without size leaves no capacity to check against.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    uint32_t storedType = REG_NONE;
    std::vector<uint8_t> bytes;
    if (RegResult rc = fetch(name, storedType, bytes); rc != ERROR_SUCCESS)
        return rc;
    bool isString = storedType == REG_SZ || storedType == REG_EXPAND_SZ;
    // Strings get room for a terminator, so a 3-byte string needs 4. With a capacity of 2, the
    // caller learns 4 through *size and gets ERROR_MORE_DATA. With size but no data, only the size
    // is reported.
    uint64_t needed = bytes.size() + (isString ? 1 : 0);
    if (needed > UINT32_MAX)
        return ERROR_CANTREAD;
    if (type)
        *type = storedType;
    if (!size)
        return ERROR_SUCCESS;
    uint32_t capacity = *size;
    *size = static_cast<uint32_t>(needed);
    if (!data)
        return ERROR_SUCCESS;
    if (capacity < needed)
        return ERROR_MORE_DATA;
    // The memcpy is skipped for empty values, where bytes.data() may be null.
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    if (isString)
        data[bytes.size()] = 0;
    return ERROR_SUCCESS;
}

RegResult RegistryKey::deleteValue(std::string_view name) const
{
    if (!m_store)
        return ERROR_INVALID_HANDLE;
    return m_store->deleteValue(m_id, name);
}

RegResult RegistryKey::enumKey(uint32_t index, std::string& name) const
{
    if (!m_store)
        return ERROR_INVALID_HANDLE;
    return m_store->enumKey(m_id, index, name);
}

RegResult RegistryKey::enumValue(uint32_t index, std::string& name, uint32_t* type) const
{
    if (!m_store)
        return ERROR_INVALID_HANDLE;
    uint32_t storedType = REG_NONE;
    RegResult rc = m_store->enumValue(m_id, index, name, storedType);
    // type is left untouched on failure.
    if (rc == ERROR_SUCCESS && type)
        *type = storedType;
    return rc;
}

std::vector<std::string> RegistryKey::subkeyNames() const
{
    std::vector<std::string> names;
    // A closed key yields an empty list instead of an error.
    if (m_store)
        m_store->subkeyNames(m_id, names);
    return names;
}

std::vector<std::string> RegistryKey::valueNames() const
{
    std::vector<std::string> names;
    if (m_store)
        m_store->valueNames(m_id, names);
    return names;
}

}  // namespace plat
