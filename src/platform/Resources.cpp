/*
 * Keeps one process-wide map from module, type and id to a span of bytes, guarded by a single
 * mutex. registerResource stores or replaces an entry, unregisterResources erases a module's
 * entries of one type, and findResource looks one up, the numeric overload going through its
 * decimal text. Types and ids pass through normalName both when stored and when looked up, so case
 * and the '#' spelling match; module names compare exactly. The spans point into the registering
 * module's memory.
 */
#include "platform/Resources.h"

#include <map>
#include <mutex>
#include <tuple>

namespace plat {

namespace {

using ResourceKey = std::tuple<std::string, std::string, std::string>;  // module, type, id

std::mutex s_mutex;
// Never freed: modules unregister from their static destructors, which may run after this file's.
auto* s_table = new std::map<ResourceKey, std::span<const uint8_t>>;  // guarded by s_mutex

// Upper case, and a number in one spelling: "#0243", "243" and 243 all become "243".
std::string normalName(std::string_view name)
{
    std::string_view digits = name;
    if (!digits.empty() && digits.front() == '#')
        digits.remove_prefix(1);
    // Ten digits at most keep the uint64 sum from wrapping; "007" becomes "7", while "4294967296"
    // exceeds UINT32_MAX and stays text.
    if (!digits.empty() && digits.size() <= 10) {
        uint64_t value = 0;
        bool numeric = true;
        for (char c : digits) {
            if (c < '0' || c > '9') {
                numeric = false;
                break;
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
        }
        if (numeric && value <= UINT32_MAX)
            return std::to_string(value);
    }
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

}  // namespace

void registerResource(const char* module, const char* type, const char* id, const uint8_t* data, size_t size)
{
    // A null data pointer is accepted only with size 0, which registers an empty span that
    // findResource cannot tell from a missing entry.
    if (!module || !type || !id || (!data && size))
        return;
    std::lock_guard guard(s_mutex);
    (*s_table)[{module, normalName(type), normalName(id)}] = std::span<const uint8_t>(data, size);
}

void unregisterResources(const char* module, const char* type)
{
    if (!module || !type)
        return;
    // Normalized before taking the lock, so the lock covers only the table walk.
    std::string normalType = normalName(type);
    std::lock_guard guard(s_mutex);
    for (auto it = s_table->begin(); it != s_table->end();) {
        // The module name is compared exactly, without normalName.
        if (std::get<0>(it->first) == module && std::get<1>(it->first) == normalType)
            it = s_table->erase(it);
        else
            ++it;
    }
}

std::span<const uint8_t> findResource(std::string_view module, std::string_view type, std::string_view id)
{
    std::lock_guard guard(s_mutex);
    // The module is copied into a string only to build the tuple key.
    auto it = s_table->find({std::string(module), normalName(type), normalName(id)});
    return it == s_table->end() ? std::span<const uint8_t>() : it->second;
}

std::span<const uint8_t> findResource(std::string_view module, std::string_view type, uint32_t id)
{
    return findResource(module, type, std::to_string(id));
}

}  // namespace plat
