"""The log road of route_and_compress on real build, test and system logs of
1 KB to 50 MB, side by side with two peers that pick error lines the usual
way: a Python `re` filter over the lines, and `grep -E` run on the same bytes.
Prints lines per second for each, our speed over each peer's, the size of the
compressed text over the input, and the road the detector chose ("log" when
the output ends in the omitted-lines marker).

    python bench/log_road.py [DATA_DIR]

DATA_DIR defaults to ../shared/data/logs beside the repository; the larger inputs repeat real
logs end to end, as a long CI run does.
"""

import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from nolvex._core import route_and_compress
from shared_data import data_dir
from timing import best_of

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else data_dir("logs")
PATTERN = r"\b(error|fail|failed|fatal|critical|warn|warning)\b"
PY_PEER = re.compile(PATTERN, re.IGNORECASE)
MARKER = re.compile(r"\n?\[\d+ lines omitted(: [^\]]+)?\]$")


def read(name):
    # Bytes as they are: text mode would turn "\r" and "\r\n" into "\n".
    return (DATA / name).read_bytes().decode("utf-8", errors="replace")


def repeat(text, size):
    reps = max(1, -(-size // len(text.encode())))
    return "\n".join([text.rstrip("\n")] * reps) + "\n"


def head(text, size):
    cut = text.rfind("\n", 0, size)
    return text[: cut if cut > 0 else size]


def inputs():
    ci = read("gha_poki_colony-job.log")
    yield "CI job log, first 1 KB", head(ci, 1024)
    for p in sorted(DATA.glob("*.log")):
        yield p.name, read(p.name)
    build = read("make_lua-5.4.6_std-c89.log") + read("cargo_build_rand-regex-clap-libc.log")
    yield "make + cargo build logs x (5 MB)", repeat(build, 5_000_000)
    yield "CI job log x (50 MB)", repeat(ci, 50_000_000)
    system = read("loghub_Apache_2k.log") + read("loghub_HDFS_2k.log") + read("loghub_OpenSSH_2k.log")
    yield "system logs x (50 MB)", repeat(system, 50_000_000)


def python_peer(text):
    return [line for line in text.split("\n") if PY_PEER.search(line)]


def grep_peer(path):
    return subprocess.run(["grep", "-E", "-i", PATTERN, str(path)], stdout=subprocess.PIPE, check=False).stdout


def main():
    grep = shutil.which("grep")
    print(f"{'input':44} {'MB':>7} {'lines':>9} {'ours Ml/s':>10} {'re Ml/s':>8} {'x re':>6}"
          f" {'grep Ml/s':>10} {'x grep':>7} {'out/in':>8} road")
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in inputs():
            raw = text.encode()
            n = text.count("\n") + 1
            ours, out = best_of(lambda: route_and_compress(text))
            peer_re, _ = best_of(lambda: python_peer(text))
            row = (f"{name[:44]:44} {len(raw) / 1e6:7.2f} {n:9d} {n / ours / 1e6:10.2f}"
                   f" {n / peer_re / 1e6:8.2f} {peer_re / ours:6.2f}")
            if grep:
                path = pathlib.Path(tmp) / "in.log"
                path.write_bytes(raw)
                peer_grep, _ = best_of(lambda: grep_peer(path))
                row += f" {n / peer_grep / 1e6:10.2f} {peer_grep / ours:7.2f}"
            road = "log" if MARKER.search(out) else ("unchanged" if out == text else "other")
            print(row + f" {len(out.encode()) / len(raw):8.4f} {road}")


if __name__ == "__main__":
    main()
