// The static libstdc++ seeds std::random_device from arc4random (glibc 2.36); getrandom is 2.25.
// Linked with --wrap=arc4random, so no module needs a glibc newer than its other calls need.
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>

uint32_t __wrap_arc4random(void) {
  uint32_t value;
  unsigned char *at = (unsigned char *)&value;
  size_t left = sizeof value;
  while (left > 0) {
    ssize_t got = getrandom(at, left, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      abort();  // arc4random cannot fail either; a kernel without getrandom predates glibc 2.25
    }
    at += got;
    left -= (size_t)got;
  }
  return value;
}
