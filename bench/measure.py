"""Running one tool once and measuring it.

Every tool is started the same way: GNU time runs bash, which execs the tool
with `exec -a TOKEN0`, as a caller of stillgrab does (token 0 is the video).
The wall time is taken around the whole start-to-exit; user and system CPU
time come from wait4 on GNU time, which has reaped the tool, so they are the
tool's (plus bash's and time's own start, a millisecond or two, the same for
every tool). The peak resident memory is GNU time's %M: the tool's own peak.
It cannot come from wait4 here, because Linux carries the spawning Python
process's peak over into the child's. The bytes read are the kernel's count
of what the tool and every process it started read (rchar in /proc/self/io,
which takes a child's count in when it is reaped), the video's bytes and
whatever else it opens.
"""

import dataclasses
import os
import time

GNU_TIME = "/usr/bin/time"


@dataclasses.dataclass
class Run:
    wall: float      # seconds
    cpu: float       # seconds, user + system
    rss_kib: int     # peak resident set size
    read_bytes: int  # read by the tool and its children; -1 where the kernel keeps no count
    exit_status: int
    stderr: bytes


def _bytes_read_so_far():
    """This process's read count, reaped children's included; None without one."""
    try:
        with open("/proc/self/io") as io:
            for line in io:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def run(token0, program, arguments, scratch):
    """Runs program with token 0 set to token0 and the given further tokens,
    stdin from /dev/null, stdout discarded."""
    rss_file = os.path.join(scratch, "rss")
    err_file = os.path.join(scratch, "stderr")
    argv = [GNU_TIME, "-f", "%M", "-o", rss_file, "--",
            "bash", "-c", 'exec -a "$0" "$@"', token0, program, *arguments]
    actions = [
        (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
        (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
        (os.POSIX_SPAWN_OPEN, 2, err_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600),
    ]
    read_before = _bytes_read_so_far()
    started = time.perf_counter()
    pid = os.posix_spawn(GNU_TIME, argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - started
    read_after = _bytes_read_so_far()
    with open(rss_file) as report:
        lines = [line for line in report.read().splitlines() if line.strip()]
    with open(err_file, "rb") as err:
        stderr = err.read()
    return Run(wall=wall, cpu=usage.ru_utime + usage.ru_stime,
               rss_kib=int(lines[-1]) if lines and lines[-1].strip().isdigit() else 0,
               read_bytes=(read_after - read_before
                           if read_before is not None and read_after is not None else -1),
               exit_status=os.waitstatus_to_exitcode(status), stderr=stderr)
