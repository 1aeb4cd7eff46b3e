#pragma once

#include <cstdint>

namespace plat {

// Result codes of the settings store, with the numbers the viewer's callers compare against.
using RegResult = int32_t;
constexpr RegResult ERROR_SUCCESS = 0;
constexpr RegResult ERROR_FILE_NOT_FOUND = 2;       // key or value absent
constexpr RegResult ERROR_ACCESS_DENIED = 5;        // the store's file cannot be opened
constexpr RegResult ERROR_INVALID_HANDLE = 6;       // unknown root, or a closed key
constexpr RegResult ERROR_INVALID_PARAMETER = 87;   // a name too long, an empty path part where one is needed
constexpr RegResult ERROR_MORE_DATA = 234;          // the caller's buffer is too small; the size needed is returned
constexpr RegResult ERROR_NO_MORE_ITEMS = 259;      // enumeration index past the end
constexpr RegResult ERROR_CANTREAD = 1012;
constexpr RegResult ERROR_CANTWRITE = 1013;
constexpr RegResult ERROR_KEY_DELETED = 1018;       // the key was deleted while this handle was open
constexpr RegResult ERROR_UNSUPPORTED_TYPE = 1630;  // a typed read found a value of another type

// Value types, with the registry's numbers.
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// Longest key name part and value name, in bytes.
constexpr uint32_t kMaxKeyNameLength = 255;
constexpr uint32_t kMaxValueNameLength = 16383;

}  // namespace plat
