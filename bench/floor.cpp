// The floor for a whole run: the least a program can do that keeps kavrin's
// promises about its output. It reads the point file to its end, writes
// what it read to a new file in the output's folder, syncs that file,
// renames it onto the output name and syncs the folder, so the result is
// complete under its name and survives a crash of the machine. Linked with
// nothing but the C library (see CMakeLists), so it starts as fast as a
// program can here.
//
//   floor <point file> <output file>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int in = ::open(argv[1], O_RDONLY);
  if (in < 0) return 1;
  static char buffer[1 << 16];
  ssize_t size = 0, n;
  while (size < static_cast<ssize_t>(sizeof buffer) &&
         (n = ::read(in, buffer + size, sizeof buffer - static_cast<size_t>(size))) > 0) {
    size += n;
  }
  ::close(in);

  // The temporary file in the output's own folder: a rename is atomic only
  // within one file system.
  static char folder[4096], temporary[4096 + 32];
  strncpy(folder, argv[2], sizeof folder - 1);
  char* slash = strrchr(folder, '/');
  if (slash != nullptr) {
    *slash = '\0';
  } else {
    strcpy(folder, ".");
  }
  strcpy(temporary, folder);
  strcat(temporary, "/.floor-XXXXXX");
  const int out = ::mkstemp(temporary);
  if (out < 0) return 1;
  if (::write(out, buffer, static_cast<size_t>(size)) != size || ::fsync(out) != 0 || ::close(out) != 0 ||
      ::rename(temporary, argv[2]) != 0) {
    ::unlink(temporary);
    return 1;
  }
  const int dir = ::open(folder, O_RDONLY | O_DIRECTORY);
  if (dir < 0 || ::fsync(dir) != 0) return 1;
  ::close(dir);
  return 0;
}
