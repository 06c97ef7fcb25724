/*
 * Converts names between UTF-8 and UTF-16 and makes a given name absolute for the file calls.
 * SystemPath joins the steps: Widen, the system's own resolving, then the prefix from LongPath.
 */
#include "host/windows/wide_text.h"

#include <windows.h>

namespace kavrin {

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call measures and the second fills; as the length is passed explicitly, no closing
  // zero is counted or written.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring LongPath(std::wstring_view full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return std::wstring(full);
  // Tested after the prefixed forms, which also begin with two backslashes. \\server\share\a loses
  // those two and becomes \\?\UNC\server\share\a.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  return L"\\\\?\\" + std::wstring(full);
}

std::wstring SystemPath(const std::string& name) {
  const std::wstring wide = Widen(name);
  // Already in the system's own form: taken as it is, as the system takes it.
  if (wide.starts_with(L"\\\\?\\")) return wide;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return LongPath(full);
    }
    full.resize(n);  // n counts the closing zero when the room was short
  }
}

}  // namespace kavrin
