// A stage as a child process: its standard input, output and error on
// pipes, fed and drained together so that neither side blocks, and no
// shell between (file names are arguments, never command text).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver.h"

namespace corla {

// The stage running now, if any.
static pid_t running;

// Waits after the kill so that no zombie stays. The guard does more than save work: kill with 0 or
// a negative pid would signal a process group.
void stoprunning() {
  if (running <= 0) return;
  kill(running, SIGKILL);
  while (waitpid(running, nullptr, 0) < 0 && errno == EINTR) {
  }
  running = 0;
}

static void closeboth(int fd[2]) {
  close(fd[0]);
  close(fd[1]);
}

Run run(const std::string &program, const std::vector<std::string> &args, const std::string &input) {
  Run result;
  // With SIGPIPE ignored, writing to a child that has stopped reading fails with EPIPE instead of
  // ending the driver.
  signal(SIGPIPE, SIG_IGN);
  // exec carries the errno of a failed exec. A successful exec closes its write end through
  // O_CLOEXEC, so the parent reads end of file instead.
  int in[2], out[2], err[2], exec[2];
  if (pipe(in) || pipe(out) || pipe(err) || pipe2(exec, O_CLOEXEC))
    fatal(exiterror, std::string("cannot make a pipe: ") + std::strerror(errno));
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) fatal(exiterror, std::string("cannot start a process: ") + std::strerror(errno));
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open in the child would keep its own standard input from ever ending.
    closeboth(in);
    closeboth(out);
    closeboth(err);
    close(exec[0]);
    // An ignored signal stays ignored across exec, so the stage gets the default back.
    signal(SIGPIPE, SIG_DFL);
    if (program.find('/') != std::string::npos)
      execv(program.c_str(), argv.data());
    else
      execvp(program.c_str(), argv.data());
    int e = errno;
    ssize_t ignored = write(exec[1], &e, sizeof e);
    (void)ignored;
    // _exit leaves alone the stdio buffers and exit handlers that fork copied from the parent.
    _exit(127);
  }
  running = pid;
  // The parent must drop the child's ends, or its reads of out, err and exec would never see end
  // of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(exec[1]);
  int e = 0;
  if (read(exec[0], &e, sizeof e) == ssize_t(sizeof e)) {
    result.started = false;
    result.err = std::strerror(e);
  }
  close(exec[0]);
  // Large pipes and reads: the streams run to many megabytes.
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  // POLLOUT promises room for some bytes, not for all that is left: a blocking write could stall
  // while the child waits for its output to be drained.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  int tochild = in[1];
  if (!result.started || input.empty()) {
    close(tochild);
    tochild = -1;
  }
  int fromchild[2] = {out[0], err[0]};
  std::string *sink[2] = {&result.out, &result.err};
  std::vector<char> buffer(1 << 20);
  while (tochild >= 0 || fromchild[0] >= 0 || fromchild[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (tochild >= 0) fds[n++] = {tochild, POLLOUT, 0};
    for (int k = 0; k < 2; ++k)
      if (fromchild[k] >= 0) fds[n++] = {fromchild[k], POLLIN, 0};
    if (poll(fds, nfds_t(n), -1) < 0) {
      if (errno == EINTR) continue;
      fatal(exiterror, std::string("poll: ") + std::strerror(errno));
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == tochild) {
        ssize_t w = write(tochild, input.data() + written, input.size() - written);
        if (w > 0) written += size_t(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
          close(tochild);  // done, or the child stopped reading (EPIPE)
          tochild = -1;
        }
        continue;
      }
      int k = fds[i].fd == fromchild[0] ? 0 : 1;
      ssize_t r = read(fromchild[k], buffer.data(), buffer.size());
      if (r > 0) {
        sink[k]->append(buffer.data(), size_t(r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(fromchild[k]);
        fromchild[k] = -1;
      }
    }
  }
  int status = 0;
  // Reaped only after the pipes are drained: a child stuck on a full pipe would never exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  running = 0;
  if (!result.started) {
    result.status = 127;
  } else if (WIFSIGNALED(status)) {
    result.signaled = true;
    // Signal 9 gives 137, for example; failure() takes the 128 off again.
    result.status = 128 + WTERMSIG(status);
  } else {
    result.status = WEXITSTATUS(status);
  }
  return result;
}

// An empty answer means success. started is tested first, since a failed exec also sets status
// 127, and err then holds the reason for that failure.
std::string failure(const std::string &name, const Run &result) {
  if (!result.started) return "cannot run " + name + ": " + result.err;
  if (result.signaled)
    return name + " was killed by signal " + std::to_string(result.status - 128) + " (" +
           strsignal(result.status - 128) + ")";
  if (result.status == 111) return name + " stopped with status 111 (out of memory, or a stream it cannot read)";
  if (result.status != 0) return name + " stopped with status " + std::to_string(result.status);
  return "";
}

}  // namespace corla
