// Conversions between UTF-8 and the wide strings of the Win32 calls (UTF-32 here).
#pragma once

#include <string>

namespace vsk::win32 {

std::string WideToUtf8(const wchar_t* text, size_t length);
std::string WideToUtf8(const wchar_t* text);
std::wstring Utf8ToWide(const std::string& text);

}  // namespace vsk::win32
