#pragma once

// Windows only: the core's UTF-8 paths as the UTF-16 that the system's W functions take.

#include <string>
#include <windows.h>

namespace calvorne {

inline std::wstring Large(const std::string& utf8) {
    const int n =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring large(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), large.data(), n);
    return large;
}

} // namespace calvorne
