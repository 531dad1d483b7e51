#!/usr/bin/env python3
"""Prints the terminal figures of the program running in a pseudo-terminal:
time to the first frame, bytes of the first full frame and of one menu-bar
move, and the CPU time used while idle on the main screen across a minute."""
import fcntl, os, pty, select, struct, sys, termios, time

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/quillmarker"


def read_until(fd, needle=None, quiet=0.15, limit=5.0):
    """Reads until `needle` shows up (or, without one, until the output goes quiet)."""
    data = b""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            if needle is None and data:
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        data += chunk
        if needle is not None and needle in data:
            break
    return data


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def main():
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = "C.UTF-8"
        os.execv(BIN, [BIN])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    read_until(fd, b"presents", limit=5.0)
    t_first = time.monotonic() - start
    title = read_until(fd, b"PRESS ANY KEY", limit=5.0)
    t_title = time.monotonic() - start
    print(f"start to the title screen drawn (its first frame): {t_first * 1000:.1f} ms")
    print(f"start to the finished title screen (after its three-tick animation): {t_title * 1000:.1f} ms")
    read_until(fd)
    os.write(fd, b" ")
    frame = read_until(fd, quiet=0.3)
    print(f"bytes of the first full main-screen frame: {len(frame)}")
    os.write(fd, b"\x1b[C")
    move = read_until(fd, quiet=0.3)
    print(f"bytes for one menu-bar move (Right): {len(move)}")

    now = time.localtime()
    wait = (60 - now.tm_sec) - 5
    if wait > 0:
        print(f"waiting {wait} s so the idle window spans a minute ...")
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            read_until(fd, quiet=0.5, limit=deadline - time.monotonic() + 0.01)
    before = cpu_ticks(pid)
    t0 = time.monotonic()
    idle_out = b""
    while time.monotonic() - t0 < 10:
        idle_out += read_until(fd, quiet=1.0, limit=10 - (time.monotonic() - t0) + 0.01)
    after = cpu_ticks(pid)
    hz = os.sysconf("SC_CLK_TCK")
    print(f"CPU ticks used idle on the main screen for 10 s: {after - before} (1 tick = {1000 // hz} ms)")
    print(f"bytes written while idle (the clock turning over): {len(idle_out)}"
          f" {'- the minute changed on screen' if b':' in idle_out else ''}")
    os.write(fd, b"q")
    read_until(fd, quiet=0.3)
    os.waitpid(pid, 0)


if __name__ == "__main__":
    main()
