#!/usr/bin/env python3
"""Prints the terminal figures of the program running in a pseudo-terminal:
time to the first frame, bytes of the first full frame, of one menu-bar move
and of one browser cursor move, and the CPU time used while idle on the main
screen across a minute. measure() returns them for bench/report.py."""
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


def measure(binary=BIN):
    """Runs the program once and returns its terminal figures as a dict."""
    fig = {}
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.environ["LANG"] = "C.UTF-8"
        os.execv(binary, [binary])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    read_until(fd, b"presents", limit=5.0)
    fig["first_frame_ms"] = (time.monotonic() - start) * 1000
    read_until(fd, b"PRESS ANY KEY", limit=5.0)
    fig["title_done_ms"] = (time.monotonic() - start) * 1000
    read_until(fd)
    os.write(fd, b" ")
    fig["main_frame_bytes"] = len(read_until(fd, quiet=0.3))
    os.write(fd, b"\x1b[C")
    fig["menu_move_bytes"] = len(read_until(fd, quiet=0.3))
    os.write(fd, b"\x1b[D")
    read_until(fd, quiet=0.3)

    # Two addresses typed through the edit screen (an empty book opens it in the
    # Name line), then X hands over to the browser, where Down moves the cursor.
    os.write(fd, b"e")
    read_until(fd, quiet=0.3)
    for name in (b"Ada Lovelace", b"Charles Babbage"):
        os.write(fd, name)
        read_until(fd, quiet=0.2)
        for _ in range(9):
            os.write(fd, b"\r")
            read_until(fd, quiet=0.1)
        os.write(fd, b"n" if name.startswith(b"Ada") else b"x")
        read_until(fd, quiet=0.3)
    os.write(fd, b"\x1b[B")
    fig["cursor_move_bytes"] = len(read_until(fd, quiet=0.3))
    os.write(fd, b"\x1b")
    read_until(fd, quiet=0.3)

    now = time.localtime()
    wait = (60 - now.tm_sec) - 5
    if wait > 0:
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            read_until(fd, quiet=0.5, limit=deadline - time.monotonic() + 0.01)
    before = cpu_ticks(pid)
    t0 = time.monotonic()
    idle_out = b""
    while time.monotonic() - t0 < 10:
        idle_out += read_until(fd, quiet=1.0, limit=10 - (time.monotonic() - t0) + 0.01)
    fig["idle_ticks"] = cpu_ticks(pid) - before
    fig["idle_bytes"] = len(idle_out)
    fig["idle_clock_turned"] = b":" in idle_out
    os.write(fd, b"q")
    out = read_until(fd, quiet=0.3)
    if b"save" in out.lower():
        os.write(fd, b"n")
        read_until(fd, quiet=0.3)
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    return fig


def main():
    fig = measure()
    hz = os.sysconf("SC_CLK_TCK")
    print(f"start to the title screen drawn (its first frame): {fig['first_frame_ms']:.1f} ms")
    print(f"start to the finished title screen (after its three-tick animation): {fig['title_done_ms']:.1f} ms")
    print(f"bytes of the first full main-screen frame: {fig['main_frame_bytes']}")
    print(f"bytes for one menu-bar move (Right): {fig['menu_move_bytes']}")
    print(f"bytes for one browser cursor move (Down): {fig['cursor_move_bytes']}")
    print(f"CPU ticks used idle on the main screen for 10 s: {fig['idle_ticks']} (1 tick = {1000 // hz} ms)")
    print(f"bytes written while idle (the clock turning over): {fig['idle_bytes']}"
          f" {'- the minute changed on screen' if fig['idle_clock_turned'] else ''}")


if __name__ == "__main__":
    main()
