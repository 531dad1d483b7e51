#!/usr/bin/env python3
"""Our figures beside the peer's, measured in one run on the same people.

The peer is abook, the terminal address book people use instead (`make bench-deps`
installs it). A book of ADDRESSES generated people is written in our file layout,
exported to vCard by quillmarker-book, and that vCard is turned into the peer's own
file by the peer itself, so both hold the same people. Then, ROUNDS times and
interleaved (ours, peer; peer, ours; ...), each program is driven in a pseudo-terminal
of 80 x 25 by its keys, and each command-line figure is taken as a whole process:

  load        ours: Load of the book from the File menu; the peer: start and parse
  sort        by last name after a sort by first name (the peer's "surname sort")
  save        ours through F2, which ends with the file and its directory synced; the
              peer's "write database to disk", which leaves its file to the page cache,
              followed by the same fsync of its file and directory (the same work: the
              book safely on disk), timed here; save_unsynced is the peer's write alone
  peak        the process's VmHWM once loaded, sorted and saved
  import      the vCard into a new book
  export      the book to vCard; ours writes through the atomic save, which ends with the
              file and its directory synced; the peer's --convert leaves its file to the
              page cache, so it is followed by the same fsync of its output file and
              directory, timed here; export_unsynced is the peer's export alone
  query       the mail client's address query

A step is timed from its last key to the end of the work it caused: the last output, or
the last moment the process was seen running, before it waits quietly for a key again
(the quiet wait itself is not counted).

usage: bench/peer.py [build directory] [addresses]   prints the medians;
measure() returns {figure: (our median, peer median or None)} for bench/report.py.
"""
import fcntl, json, os, pty, select, shutil, statistics, struct, subprocess, sys, tempfile, termios, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import memory  # noqa: E402  (the book generator and the pseudo-terminal helpers)

PEER = "abook"
ROUNDS = 3
QUERY = "garcia"
SETTLE = 0.5  # seconds of waiting for a key that end a step
POLL = 0.002

FIGURES = ("load", "sort", "save", "save_unsynced", "peak", "import", "export", "export_unsynced", "query")


def peer_installed():
    return shutil.which(PEER) is not None


def spawn(argv, cwd, env):
    pid, fd = pty.fork()
    if pid == 0:
        # The size is set before the program starts: one that reads it at once must find 80 x 25.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.chdir(cwd)
        os.environ.update(env)
        os.execvp(argv[0], argv)
    return pid, fd


def busy(pid):
    """Whether the process is running or waiting for the disk (not waiting for a key)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("R", "D")
    except OSError:
        return False


def settle(fd, pid, needle=None, limit=120.0):
    """Reads the output until the process has been waiting for a key, with nothing more
    to show, for SETTLE seconds (and `needle` has shown up); returns the time it last
    worked or wrote. The process's state is looked at every few milliseconds: a step
    may draw nothing at its end, or pause its output while it works."""
    data = b""
    last = time.monotonic()
    end = last + limit
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], POLL)
        now = time.monotonic()
        if r:
            try:
                data += os.read(fd, 65536)
            except OSError:
                break
            last = now
        elif busy(pid):
            last = now
        elif now - last >= SETTLE and (needle is None or needle in data):
            break
    return last


def timed(fd, pid, keys):
    """Milliseconds from the last key of `keys` to the end of the work they caused."""
    start = time.monotonic()
    os.write(fd, keys)
    return (settle(fd, pid) - start) * 1000


def finish(pid, fd):
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)


def ours_session(binary, work):
    pid, fd = spawn([binary], work, {"TERM": "xterm-256color", "LANG": "C.UTF-8"})
    try:
        settle(fd, pid, b"PRESS ANY KEY")
        # Past the title, the File menu, Load: into the file list; then the load, a sort by
        # first name, the Sort menu again, the sort by last name, F2.
        for keys in (b" ", b"f", b"l"):
            timed(fd, pid, keys)
        f = {"load": timed(fd, pid, b"\r")}
        for keys in (b"\x1b", b"s", b"f", b"\x1b", b"s"):
            timed(fd, pid, keys)
        f["sort"] = timed(fd, pid, b"l")
        f["save"] = timed(fd, pid, b"\x1bOQ")
        f["save_unsynced"] = f["save"]  # ours has no save that leaves the sync out
        f["peak"] = memory.status(pid, "VmHWM")
        return f
    finally:
        finish(pid, fd)


def peer_session(config, data, work):
    start = time.monotonic()
    pid, fd = spawn([PEER, "-C", config, "--datafile", data], work,
                    {"TERM": "xterm-256color", "LANG": "C.UTF-8", "HOME": work})
    try:
        f = {"load": (settle(fd, pid, b"q:quit") - start) * 1000}
        timed(fd, pid, b"s")  # by name, which starts with the first name
        f["sort"] = timed(fd, pid, b"S")  # the surname sort
        f["save_unsynced"] = timed(fd, pid, b"w")
        f["save"] = f["save_unsynced"] + make_durable(data)
        f["peak"] = memory.status(pid, "VmHWM")
        return f
    finally:
        finish(pid, fd)


def make_durable(path):
    """Milliseconds to fsync a file and its directory, as our save does before it is done."""
    start = time.monotonic()
    for target, flags in ((path, os.O_RDONLY), (os.path.dirname(os.path.abspath(path)), os.O_RDONLY | os.O_DIRECTORY)):
        fd = os.open(target, flags)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    return (time.monotonic() - start) * 1000


def whole_process(argv, env=None, before=None):
    if before:
        before()
    start = time.monotonic()
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=False)
    return (time.monotonic() - start) * 1000


def measure(build, addresses=100_000, rounds=ROUNDS):
    build = os.path.abspath(build)
    binary = os.path.join(build, "quillmarker")
    tool = os.path.join(build, "quillmarker-book")
    peer = peer_installed()
    work = tempfile.mkdtemp(prefix="qm_peer_")
    try:
        book = os.path.join(work, "BIG.LST")
        memory.make_book(book, addresses)
        vcf = os.path.join(work, "people.vcf")
        subprocess.check_call([tool, "export", book, "--output", vcf], stdout=subprocess.DEVNULL)
        env = dict(os.environ, HOME=work, LANG="C.UTF-8")
        config = os.path.join(work, "abookrc")
        data = os.path.join(work, "addressbook")
        if peer:
            with open(config, "w") as c:
                c.write("set autosave=false\n")
            subprocess.check_call([PEER, "--convert", "--informat", "vcard", "--infile", vcf, "--outformat", "abook",
                                   "--outfile", data], env=env, stdout=subprocess.DEVNULL)
        new_book, new_data = os.path.join(work, "NEW.LST"), os.path.join(work, "new-addressbook")
        out_vcf = os.path.join(work, "out.vcf")

        def remove(path):
            return lambda: os.path.exists(path) and os.remove(path)

        def ours_round():
            f = ours_session(binary, work)
            f["import"] = whole_process([tool, "import", vcf, "--into", new_book], before=remove(new_book))
            f["export"] = whole_process([tool, "export", book, "--output", out_vcf])
            f["export_unsynced"] = f["export"]  # ours has no export that leaves the sync out
            f["query"] = whole_process([tool, "query", QUERY, book])
            return f

        def peer_round():
            f = peer_session(config, data, work)
            f["import"] = whole_process([PEER, "--convert", "--informat", "vcard", "--infile", vcf, "--outformat",
                                        "abook", "--outfile", new_data], env, remove(new_data))
            f["export_unsynced"] = whole_process([PEER, "--convert", "--informat", "abook", "--infile", data,
                                                 "--outformat", "vcard", "--outfile", out_vcf], env)
            f["export"] = f["export_unsynced"] + make_durable(out_vcf)
            f["query"] = whole_process([PEER, "-C", config, "--datafile", data, "--mutt-query", QUERY], env)
            return f

        ours, theirs = [], []
        for r in range(rounds):
            # Interleaved, each going first in turn, so that a slow spell of the machine hits both.
            order = (ours_round, peer_round) if r % 2 == 0 else (peer_round, ours_round)
            for run in order:
                if run is peer_round and not peer:
                    continue
                (ours if run is ours_round else theirs).append(run())
        result = {}
        for name in FIGURES:
            mine = statistics.median(f[name] for f in ours)
            peer_value = statistics.median(f[name] for f in theirs) if theirs else None
            result[name] = (mine, peer_value)
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def find_keystroke(build, addresses):
    """One find keystroke through a book that holds no match (the in-process benchmark), in ms."""
    out = subprocess.check_output([os.path.join(build, "quillmarker_bench"),
                                   f"--benchmark_filter=FindKeystroke/addresses:{addresses}/nomatch:1$",
                                   "--benchmark_format=json"], stderr=subprocess.DEVNULL)
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        return b["real_time"] * scale
    return float("nan")


def measure_alone(build, addresses, rounds=ROUNDS):
    """Our own load, sort, save, peak memory, find and query at `addresses`: medians."""
    build = os.path.abspath(build)
    tool = os.path.join(build, "quillmarker-book")
    work = tempfile.mkdtemp(prefix="qm_scale_")
    try:
        book = os.path.join(work, "BIG.LST")
        memory.make_book(book, addresses)
        runs = []
        for _ in range(rounds):
            f = ours_session(os.path.join(build, "quillmarker"), work)
            f["query"] = whole_process([tool, "query", QUERY, book])
            runs.append(f)
        result = {name: statistics.median(f[name] for f in runs) for name in runs[0]}
        result["find"] = find_keystroke(build, addresses)
        return result
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-release"
    addresses = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    result = measure(build, addresses)
    if not peer_installed():
        print("peer not installed (make bench-deps)")
    for name, (mine, theirs) in result.items():
        unit = "MB" if name == "peak" else "ms"
        line = f"{name:8s} ours {mine:8.1f} {unit}"
        if theirs is not None:
            line += f"   {PEER} {theirs:8.1f} {unit}   ratio {mine / theirs:5.2f}"
        print(line)


if __name__ == "__main__":
    main()
