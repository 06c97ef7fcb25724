// Names between the rooms above, which hold them in UTF-8, and the system's
// calls, which take UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Both ways without loss for any text the other way gives; a lone
// surrogate of a wide name (which no UTF-8 holds) becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// A full path (as GetFullPathNameW gives it) as the file calls take it
// beyond 260 characters: with the \\?\ prefix, or \\?\UNC\ for a share
// (\\server\share\...). A name already so prefixed, and a device as the
// system names it (\\.\NUL, \\.\COM1), stays as it is.
std::wstring LongPath(std::wstring_view full);

// The name given to the program as the file calls take it: absolute, `/`
// and `\` alike, `.` and `..` resolved, then LongPath. Empty when the
// system cannot make it absolute (GetLastError tells why).
std::wstring SystemPath(const std::string& name);

}  // namespace kavrin
