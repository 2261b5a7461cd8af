// UTF-8 and the system's UTF-16 for the Windows side of the platform layer:
// paths cross the layer as UTF-8 and the wide API takes every name, also
// those the ANSI code page cannot spell.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring to_wide(const char *utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (size <= 1) {
        return std::wstring();
    }
    std::wstring out(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &out[0], size);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

inline std::wstring to_wide(const std::string &utf8) {
    return to_wide(utf8.c_str());
}

inline std::string to_utf8(const wchar_t *text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

inline std::string to_utf8(const std::wstring &text) {
    return to_utf8(text.c_str());
}

// The system's words for an error code, without the line break it ends with.
inline std::string system_message(DWORD error) {
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, 512, nullptr);
    if (length == 0) {
        return "error " + std::to_string(error);
    }
    std::string out = to_utf8(text);
    // The system's messages end in ".\r\n"; the log line adds no line break.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}
