// For the end-to-end tests under wine: holds a file open as a program that
// shares it with nobody, until asked to stop.
// Usage: hold_open FILE MARKER -- opens FILE without sharing, makes MARKER,
// and ends (closing FILE) once MARKER is gone.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const HANDLE held = ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  const HANDLE marker = ::CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  ::CloseHandle(marker);
  // A minute at most, should the test never take the marker away.
  for (int i = 0; i < 6000 && ::GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES; ++i) ::Sleep(10);
  ::CloseHandle(held);
  return 0;
}
