#pragma once

// Windows only: the core's UTF-8 paths as the UTF-16 that the system's W functions take, and
// back.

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

inline std::string Etroit(const std::wstring& large) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, large.data(), static_cast<int>(large.size()), utf8.data(), n,
                          nullptr, nullptr);
    return utf8;
}

} // namespace calvorne
