#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plat {

// The process-wide table of resources compiled into modules (see cmake/TrevolanResources.cmake). A module's
// resources register when it loads and unregister when it unloads; the bytes stay in the module.
// Types and ids compare without regard to ASCII case; a numeric id is its decimal text, and "#243" is the
// same id as 243.
void registerResource(const char* module, const char* type, const char* id, const uint8_t* data, size_t size);
void unregisterResources(const char* module, const char* type);

// The bytes of a resource, empty when there is none.
std::span<const uint8_t> findResource(std::string_view module, std::string_view type, std::string_view id);
std::span<const uint8_t> findResource(std::string_view module, std::string_view type, uint32_t id);

}  // namespace plat
