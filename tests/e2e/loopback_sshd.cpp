#include "loopback_sshd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "support/run_as_caller.h"

namespace e2e_support {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Debian's programs, by the paths its packages give them.
constexpr char kSshd[] = "/usr/sbin/sshd";
constexpr char kSsh[] = "/usr/bin/ssh";
constexpr char kSshKeygen[] = "/usr/bin/ssh-keygen";

// Another program may take the free port between the look and sshd's bind;
// then a fresh one, a few times.
constexpr int kPortTries = 5;
constexpr auto kStartBound = 15s;  // until sshd says it listens
constexpr auto kStopBound = 5s;    // from SIGTERM to SIGKILL
constexpr auto kCallBound = 30s;   // one ssh-keygen, or the first login
constexpr auto kPoll = 20ms;

// Exit codes of the child before it becomes sshd: the machine refused the
// namespace, or the child could not set itself up at all.
constexpr int kNoNamespace = 97;
constexpr int kCannotStart = 127;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

test_support::RunLimits CallLimits() {
  test_support::RunLimits limits;
  limits.timeout = kCallBound;
  return limits;
}

// A loopback port nobody listens on as this is asked; 0 when none is had.
int FreePort() {
  const platform::UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!probe.is_valid() ||
      bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

bool MakeKey(const fs::path& key, std::string* why_not) {
  const test_support::RunResult made = test_support::RunAsCaller(
      kSshKeygen,
      {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "stillgrab-test", "-f", key.string()},
      CallLimits());
  if (made.exit_status != 0) {
    *why_not = "ssh-keygen could not make " + key.string() + ": " + made.err;
    return false;
  }
  return true;
}

void WriteServerConfig(const fs::path& folder, int port, const fs::path& programs, bool root) {
  std::ofstream config(folder / "sshd_config");
  config << "ListenAddress 127.0.0.1\n"
         << "Port " << port << "\n"
         << "HostKey " << (folder / "host_key").string() << "\n"
         << "PidFile " << (folder / "sshd.pid").string() << "\n"
         << "AuthorizedKeysFile " << (folder / "authorized_keys").string()
         << "\n"
         // The keys sit in a scratch folder under /tmp, which anyone may
         // write to: StrictModes would refuse them for that.
         << "StrictModes no\n"
         << "UsePAM no\n"
         << "PubkeyAuthentication yes\n"
         << "PasswordAuthentication no\n"
         << "KbdInteractiveAuthentication no\n"
         << "PrintMotd no\n"
         << "PrintLastLog no\n"
         // Where this machine keeps its programs: the server's own word, so
         // that nothing is written into a home and the client sends nothing.
         << "SetEnv \"PATH=" << programs.string()
         << ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\"\n";
  if (root) {
    config << "PermitRootLogin prohibit-password\n";
  }
}

void WriteClientConfig(const fs::path& folder, int port) {
  std::ofstream config(folder / "ssh_config");
  config << "Host *\n"
         << "  Port " << port << "\n"
         << "  IdentityFile " << (folder / "user_key").string() << "\n"
         << "  IdentitiesOnly yes\n"
         << "  IdentityAgent none\n"
         << "  UserKnownHostsFile " << (folder / "known_hosts").string() << "\n"
         << "  GlobalKnownHostsFile /dev/null\n"
         << "  StrictHostKeyChecking accept-new\n"
         << "  BatchMode yes\n"
         << "  ConnectTimeout 10\n"
         << "  ServerAliveInterval 5\n"
         << "  ServerAliveCountMax 3\n"
         << "  LogLevel ERROR\n";
}

// Where sshd runs: a mount namespace of its own, and for a user other than
// root a user namespace too, in which that user may mount.
struct Namespace {
  bool root = false;
  std::string home;         // the user's, as sshd finds it
  std::string remote_home;  // the folder that stands for it
  std::string uid_map;      // not root: the user's own id, mapped to itself
  std::string gid_map;
};

// Only system calls, for the child between fork and exec.
bool WriteWhole(const char* path, const std::string& text) {
  const platform::UniqueFd file(open(path, O_WRONLY | O_CLOEXEC));
  return file.is_valid() &&
         write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

[[noreturn]] void Refused(const char* step) {
  constexpr char kPrefix[] = "the machine refused the server's namespace: ";
  (void)!write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!write(STDERR_FILENO, step, strlen(step));
  (void)!write(STDERR_FILENO, "\n", 1);
  _exit(kNoNamespace);
}

// As root, sshd requires its privilege-separation folder, /run/sshd, which
// no option moves: the namespace gets an empty /run of its own to hold it.
// Sessions without a terminal (parallel's) write no login records there.
void EnterNamespace(const Namespace& space) {
  if (space.root) {
    if (unshare(CLONE_NEWNS) != 0) {
      Refused("unshare(CLONE_NEWNS)");
    }
  } else if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
             !WriteWhole("/proc/self/setgroups", "deny") ||
             !WriteWhole("/proc/self/uid_map", space.uid_map) ||
             !WriteWhole("/proc/self/gid_map", space.gid_map)) {
    Refused("a user namespace");
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    Refused("private mounts");
  }
  if (space.root && (mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
                     mkdir("/run/sshd", 0755) != 0)) {
    Refused("a /run of its own");
  }
  if (mount(space.remote_home.c_str(), space.home.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    Refused("a home of its own");
  }
}

// Starts sshd in its namespace, its output into `log`; its id, or -1. It
// gets SIGTERM if the test dies first, so no server outlives the test.
pid_t Spawn(const std::vector<std::string>& tokens, const Namespace& space, const fs::path& log) {
  std::vector<char*> argv = test_support::ArgumentVector(tokens);
  const std::string log_path = log.string();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) {
    return pid;
  }
  const int in = open("/dev/null", O_RDONLY);
  const int out = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (in < 0 || out < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
      dup2(out, STDERR_FILENO) < 0 || prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 ||
      getppid() != parent) {
    _exit(kCannotStart);
  }
  close(in);
  close(out);
  EnterNamespace(space);
  execv(kSshd, argv.data());
  _exit(kCannotStart);
}

// Waits a bounded time for the ended child; SIGKILL after that.
void Reap(pid_t pid, std::chrono::steady_clock::duration bound) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

}  // namespace

LoopbackSshd::Started LoopbackSshd::Start(const fs::path& folder, const fs::path& programs) {
  Started started;
  for (const char* program : {kSshd, kSsh, kSshKeygen}) {
    if (access(program, X_OK) != 0) {
      started.why_not = std::string(program) +
                        " is not here (scripts/install-deps installs openssh-server and "
                        "openssh-client)";
      started.machine_cannot = true;
      return started;
    }
  }
  const bool root = geteuid() == 0;
  const passwd* user = getpwuid(geteuid());
  if (user == nullptr || user->pw_dir == nullptr || !fs::is_directory(user->pw_dir)) {
    started.why_not = "this user has no home folder for the server to stand in for";
    started.machine_cannot = true;
    return started;
  }
  const fs::path home = user->pw_dir;
  const std::string relative = fs::relative(folder, home).string();
  if (relative.empty() || relative.rfind("..", 0) != 0) {
    started.why_not = "the scratch folder " + folder.string() + " is inside the home folder " +
                      home.string() + ", which the server's sessions see replaced";
    started.machine_cannot = true;
    return started;
  }

  if (!MakeKey(folder / "host_key", &started.why_not) ||
      !MakeKey(folder / "user_key", &started.why_not)) {
    return started;
  }
  fs::copy_file(folder / "user_key.pub", folder / "authorized_keys");
  std::unique_ptr<LoopbackSshd> server(new LoopbackSshd);
  server->remote_home_ = folder / "home";
  server->client_config_ = folder / "ssh_config";
  server->log_ = folder / "sshd.log";
  fs::create_directory(server->remote_home_);

  Namespace space;
  space.root = root;
  space.home = home.string();
  space.remote_home = server->remote_home_.string();
  space.uid_map = std::to_string(geteuid()) + " " + std::to_string(geteuid()) + " 1\n";
  space.gid_map = std::to_string(getegid()) + " " + std::to_string(getegid()) + " 1\n";
  const std::vector<std::string> tokens = {kSshd, "-D", "-e", "-f",
                                           (folder / "sshd_config").string()};

  for (int attempt = 0; attempt < kPortTries && server->pid_ < 0; ++attempt) {
    const int port = FreePort();
    if (port == 0) {
      started.why_not = "no free port on 127.0.0.1";
      return started;
    }
    WriteServerConfig(folder, port, programs, root);
    WriteClientConfig(folder, port);
    std::ofstream(server->log_, std::ios::trunc);
    const pid_t pid = Spawn(tokens, space, server->log_);
    if (pid < 0) {
      started.why_not = "cannot fork";
      return started;
    }
    const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port);
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    int status = 0;
    bool ended = false;
    while (!ended && server->Log().find(listening) == std::string::npos) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
      } else if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        started.why_not = "sshd did not listen within its bound:\n" + server->Log();
        return started;
      } else {
        std::this_thread::sleep_for(kPoll);
      }
    }
    if (!ended) {
      server->pid_ = pid;
      break;
    }
    const std::string log = server->Log();
    if (log.find("Address already in use") != std::string::npos) {
      continue;
    }
    started.why_not = "sshd did not start:\n" + log;
    started.machine_cannot = WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace;
    return started;
  }
  if (server->pid_ < 0) {
    started.why_not = "every free port was taken before sshd could bind it";
    return started;
  }

  // The first login, which also records the host key: a server that cannot
  // serve one is no second machine.
  const test_support::RunResult login = test_support::RunAsCaller(
      kSsh, {"ssh", "-F", server->client_config_.string(), "127.0.0.1", "true"}, CallLimits());
  if (login.exit_status != 0) {
    started.why_not = "a login through sshd failed: " + login.err + "\n" + server->Log();
    // Root has a login shell and a home wherever this runs; another user
    // may have neither.
    started.machine_cannot = !root;
    return started;
  }
  started.server = std::move(server);
  return started;
}

LoopbackSshd::~LoopbackSshd() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Reap(pid_, kStopBound);
  }
}

std::string LoopbackSshd::Log() const {
  return ReadText(log_);
}

}  // namespace e2e_support
