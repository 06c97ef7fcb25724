// The floor for a whole run: a program that only opens the point file and
// reads it to its end, as any program that takes a file must. Linked with
// nothing but the C library (see CMakeLists), so it starts as fast as a
// program can here.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  static char buffer[1 << 16];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  return 0;
}
