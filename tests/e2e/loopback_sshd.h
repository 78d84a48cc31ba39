// A second machine for the tests, on the loopback: Debian's OpenSSH server,
// started by the test as its child with a throwaway host key, a throwaway
// user key and a configuration of its own, all in a scratch folder, and
// stopped when its owner goes. Nothing of the machine's own is written: the
// server runs in a mount namespace of its own, where an empty /run holds the
// privilege-separation folder sshd insists on, and where the user's home is
// a scratch folder, so that whatever jobs copy to "the other machine" stays
// in sight of the test.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace e2e_support {

class LoopbackSshd {
 public:
  struct Started;

  // Starts the server with its files in `folder`; `programs` comes first on
  // the PATH of every session it opens, as where the other machine has its
  // programs installed.
  static Started Start(const std::filesystem::path& folder, const std::filesystem::path& programs);

  ~LoopbackSshd();
  LoopbackSshd(const LoopbackSshd&) = delete;
  LoopbackSshd& operator=(const LoopbackSshd&) = delete;

  // The client's side, for `ssh -F` (GNU parallel's --ssh or PARALLEL_SSH):
  // the port, the user key, a known-hosts file of its own, no questions.
  const std::filesystem::path& client_config() const { return client_config_; }
  std::string SshCommand() const { return "ssh -F " + client_config_.string(); }
  // What sessions see as the user's home: where a job's relative paths go.
  const std::filesystem::path& remote_home() const { return remote_home_; }
  // What the server wrote to its standard error so far, for messages.
  std::string Log() const;

 private:
  LoopbackSshd() = default;

  pid_t pid_ = -1;
  std::filesystem::path client_config_;
  std::filesystem::path remote_home_;
  std::filesystem::path log_;
};

struct LoopbackSshd::Started {
  std::unique_ptr<LoopbackSshd> server;  // null when it did not start
  std::string why_not;                   // then: why, with the server's log
  // Whether that is the machine's lack and not a fault: no sshd installed,
  // no mount namespace allowed, or (not root) no way for this user to serve
  // a login to itself.
  bool machine_cannot = false;
};

}  // namespace e2e_support
