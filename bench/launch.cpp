// Runs one command and prints "<wall ns> <peak RSS KiB> <minor page faults> <exit status>
// <CPU ns>" on standard output (CPU time: user and system, of the child alone).
//
//   bench_launch [-i STDIN] [-o STDOUT] [-e STDERR] -- PROGRAM ARGS...
//
// The clock spans fork to wait4, and the peak RSS is the child's own: a launcher this
// small forks a child whose inherited high-water mark stays below any real program's.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

long long now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int open_or_die(const char* path, int flags) {
  int fd = open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path);
    _exit(2);
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  const char* paths[3] = {"/dev/null", "/dev/null", nullptr};
  int first = 1;
  for (; first < argc && std::strcmp(argv[first], "--") != 0; first += 2) {
    if (first + 1 >= argc || argv[first][0] != '-') break;
    switch (argv[first][1]) {
      case 'i':
        paths[0] = argv[first + 1];
        break;
      case 'o':
        paths[1] = argv[first + 1];
        break;
      case 'e':
        paths[2] = argv[first + 1];
        break;
      default:
        first = argc;
        break;
    }
  }
  if (first + 1 >= argc) {
    std::fprintf(stderr, "usage: bench_launch [-i IN] [-o OUT] [-e ERR] -- PROGRAM ARGS...\n");
    return 2;
  }
  int in = open_or_die(paths[0], O_RDONLY);
  int out = open_or_die(paths[1], O_WRONLY | O_CREAT | O_TRUNC);
  int err = paths[2] != nullptr ? open_or_die(paths[2], O_WRONLY | O_CREAT | O_TRUNC) : 2;

  long long start = now_ns();
  pid_t child = fork();
  if (child == 0) {
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[first + 1], argv + first + 1);
    std::perror(argv[first + 1]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  long long wall = now_ns() - start;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
  std::printf("%lld %ld %ld %d %lld\n", wall, usage.ru_maxrss, usage.ru_minflt, code, cpu);
  return 0;
}
