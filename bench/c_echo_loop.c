/* The least a program can do for a caller on a pty: raw mode, then wait in poll() with no
 * timeout, read what came and write it back. door_cost_bench runs it beside the door as the
 * figure the kernel sets. It ends when the caller hangs up. */
#include <poll.h>
#include <termios.h>
#include <unistd.h>

int main(void) {
  struct termios raw;
  if (tcgetattr(0, &raw) != 0) return 1;
  cfmakeraw(&raw);
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 1;
  struct pollfd in = {.fd = 0, .events = POLLIN};
  char buf[4096];
  for (;;) {
    if (poll(&in, 1, -1) < 0) return 1;
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0; /* 0 or EIO: the other end is gone */
    if (write(1, buf, (size_t)n) != n) return 0;
  }
}
