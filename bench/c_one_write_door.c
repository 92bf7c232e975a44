/* The least a door can do on a pty, written in plain C: it reads its drop file, draws each
 * screen file with one write(), reading the file again at every draw, and echoes the caller's
 * keys. door_cost_bench runs it beside the door as the figure a door's work sets, in the game
 * directory the door plays in: the intro first, then, after any key, the main menu, which
 * Enter draws again. It ends when the caller hangs up. */
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

/* A clear before each screen file, and each screen's prompt after it, in the same write. */
static const char kClear[] = "\x1b[0m\x1b[2J\x1b[1;1H";
static const char kPausePrompt[] =
    "\x1b[23;26H\x1b[1;32;40mPress \x1b[37m[\x1b[31mAny Key\x1b[32m\x1b[37m]\x1b[32m To "
    "Continue\x1b[0m ";
static const char kMenuPrompt[] =
    "\x1b[22;35H\x1b[0;33;40mChoose A Option:\x1b[0;1;37;44m \x1b[22;52H";

static char screen[64 * 1024];

/* The whole file into buf; its size, or -1. */
static ssize_t ReadFile(const char *name, char *buf, size_t room) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && (size_t)st.st_size <= room) n = read(fd, buf, (size_t)st.st_size);
  close(fd);
  return n;
}

/* The clear, the screen file and the prompt, in one write; 0 when the caller is gone. */
static int Draw(const char *name, const char *prompt) {
  size_t used = sizeof kClear - 1;
  memcpy(screen, kClear, used);
  const size_t prompt_size = strlen(prompt);
  const ssize_t n = ReadFile(name, screen + used, sizeof screen - used - prompt_size);
  if (n > 0) used += (size_t)n;
  memcpy(screen + used, prompt, prompt_size);
  used += prompt_size;
  return write(1, screen, used) == (ssize_t)used;
}

int main(int argc, char **argv) {
  static char drop_file[4096];
  if (ReadFile(argc > 1 ? argv[1] : "node1/DOOR.SYS", drop_file, sizeof drop_file) < 0) return 1;
  struct termios raw;
  if (tcgetattr(0, &raw) != 0) return 1;
  cfmakeraw(&raw);
  if (tcsetattr(0, TCSANOW, &raw) != 0) return 1;
  if (!Draw("intro.ans", kPausePrompt)) return 0;
  int at_menu = 0;
  struct pollfd in = {.fd = 0, .events = POLLIN};
  char keys[4096];
  for (;;) {
    if (poll(&in, 1, -1) < 0) return 1;
    const ssize_t n = read(0, keys, sizeof keys);
    if (n <= 0) return 0; /* 0 or EIO: the caller is gone */
    if (!at_menu || keys[n - 1] == '\r') {
      at_menu = 1;
      if (!Draw("dmmain.ans", kMenuPrompt)) return 0;
      continue;
    }
    /* A backspace erases the character before it, as a door's field does. */
    char echo[3 * sizeof keys];
    size_t used = 0;
    for (ssize_t i = 0; i < n; ++i) {
      if (keys[i] == '\b') {
        memcpy(echo + used, "\b \b", 3);
        used += 3;
      } else {
        echo[used++] = keys[i];
      }
    }
    if (write(1, echo, used) != (ssize_t)used) return 0;
  }
}
