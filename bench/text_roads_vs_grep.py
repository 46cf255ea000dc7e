"""The log, diff and text roads of route_and_compress side by side with GNU grep
picking the lines a user would look for in the same bytes, and `wc -l` as the
floor: the cost of reading the text at all. Each input is about 40 MB, built
from the real logs and diffs of the shared data folder and from generated text
of the same kinds (prose, `path:line:` search results, CI logs with rare
errors, logs that are all INFO), and is also run at its first 1 MB to show
whether the cost follows the size.

    python bench/text_roads_vs_grep.py [DATA_DIR]

Prints MB/s of ours, grep and wc -l (wall clock), ours over grep and over
wc -l, ours at 1 MB over ours at 40 MB (1.00 when the cost is linear), then
ours in MB per second of CPU time (every thread of the process counted, so the
helper threads of the long inputs do not hide work) with the same 1 MB over
40 MB ratio, and the road the detector chose, read from the output's closing marker (the diff road may add a
retrieval line after its summary); a road other than the intended one is
flagged with "!". At 1 MB the start of the grep and wc processes weighs on
their figures; the 40 MB rows are the comparison.

DATA_DIR defaults to ../shared/data beside the repository (its logs/ and
diffs/ are read). grep runs with -c into a pipe: its output is not the work
measured, and GNU grep writing to /dev/null stops at the first match.
"""

import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile

from nolvex._core import route_and_compress
from shared_data import data_dir
from timing import best_of, best_wall_and_cpu

DATA = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else data_dir()
BIG, SMALL = 40_000_000, 1_000_000

LOG_GREP = r"ERROR|WARN|FAIL|FATAL|Traceback"
DIFF_GREP = r"^(diff --git|@@|[-+])"
TEXT_GREP = r"however|because|therefore|must|should|between"

ROADS = [
    ("log", re.compile(r"\n?\[\d+ lines omitted(: [^\]]+)?\]$")),
    ("diff", re.compile(r"\n?\[\d+ files changed, \+\d+ -\d+ lines(, [^\]\n]+)?\](\n\[[^\]\n]*\])?$")),
    ("text", re.compile(r"\n?\[\d+ of \d+ units omitted\]$")),
]


def road_of(text, out):
    for name, marker in ROADS:
        if marker.search(out):
            return name
    return "unchanged" if out == text else "other"


def read(*parts):
    # Bytes as they are: text mode would turn "\r" and "\r\n" into "\n".
    return DATA.joinpath(*parts).read_bytes().decode("utf-8", errors="replace")


def repeat(text, size):
    reps = max(1, -(-size // len(text.encode())))
    return "\n".join([text.rstrip("\n")] * reps) + "\n"


def head(text, size, sep="\n"):
    # Whole lines (whole file sections for diffs), so the smaller input is of the same kind.
    cut = text.rfind(sep, 0, size)
    return text[: cut + 1 if cut > 0 else size]


def grow(make, size):
    """Chunks from `make` until `size` bytes; generated, so no stretch repeats another."""
    parts, total = [], 0
    while total < size:
        chunk = make()
        parts.append(chunk)
        total += len(chunk)
    return "".join(parts)


WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at which "
         "but have an they you were her she there been one all we their has would when if so no what "
         "will more about can up said out them into time only other new some could these two may first "
         "then do any like my now over such our man me even most made after also did many before must "
         "through back years where much your way well down should because each just those people how "
         "too little state good very make world still own see men work long get here between both life "
         "being under never day same another know while last might us great old year off come since "
         "against go came right used take three however therefore system request server value number "
         "build change version report table record page file").split()


def prose(rng):
    def paragraph():
        sentences = []
        for _ in range(rng.randint(3, 8)):
            words = rng.choices(WORDS, k=rng.randint(6, 24))
            if rng.random() < 0.2:
                words.insert(rng.randrange(len(words)), str(rng.randint(2, 9999)))
            if rng.random() < 0.3:
                words[rng.randrange(len(words))] += ","
            words[0] = words[0].capitalize()
            sentences.append(" ".join(words) + rng.choice(".....?!"))
        return " ".join(sentences) + "\n\n"
    return paragraph


def search_results(rng):
    dirs = ["src/engines/%s" % d for d in ("log", "diff", "text", "json", "graph", "audit")] + ["tests/cpp", "bench"]
    paths = ["%s/%s_%d.%s" % (rng.choice(dirs), rng.choice(WORDS), i, rng.choice(("cpp", "hpp", "py")))
             for i in range(600)]
    idents = [w + rng.choice(("", "_count", "_of", "s", "_read", "Id")) for w in WORDS]

    def block():
        path, line = rng.choice(paths), rng.randint(1, 400)
        lines = []
        for _ in range(rng.randint(1, 12)):
            line += rng.randint(1, 40)
            code = " ".join(rng.choices(idents, k=rng.randint(2, 9)))
            lines.append("%s:%d:%s%s(%s);  // %s\n" % (path, line, " " * rng.choice((0, 2, 4, 8)),
                                                       rng.choice(idents), code, " ".join(rng.choices(WORDS, k=4))))
        return "".join(lines)
    return block


def ci_log(rng, errors):
    steps = ["compile", "link", "test", "lint", "package", "upload", "fetch", "cache"]
    clock = [0]

    def line():
        clock[0] += rng.randint(1, 900)
        ms = clock[0]
        stamp = "2026-12-16T%02d:%02d:%02d.%03dZ" % (ms // 3_600_000 % 24, ms // 60_000 % 60, ms // 1000 % 60, ms % 1000)
        if errors and rng.random() < 0.0005:
            if rng.random() < 0.5:
                return ("%s ERROR %s failed: %s/%s_%d.cpp:%d: undefined reference to `%s'\n"
                        % (stamp, rng.choice(steps), rng.choice(WORDS), rng.choice(WORDS), rng.randint(1, 99),
                           rng.randint(1, 900), rng.choice(WORDS)))
            return ("%s Traceback (most recent call last):\n%s   File \"tools/%s.py\", line %d, in %s\n"
                    "%s FATAL ValueError: %s\n" % (stamp, stamp, rng.choice(WORDS), rng.randint(1, 500),
                                                  rng.choice(WORDS), stamp, " ".join(rng.choices(WORDS, k=5))))
        if errors:
            return ("%s INFO [%s] %s %s_%d (%d of %d) in %d ms\n"
                    % (stamp, rng.choice(steps), rng.choice(("building", "running", "checking", "done")),
                       rng.choice(WORDS), rng.randint(1, 999), rng.randint(1, 400), 400, rng.randint(1, 5000)))
        return ("%s INFO  [worker-%d] o.n.server.Handler - %s /api/%s/%d -> 200 in %d ms\n"
                % (stamp, rng.randint(1, 16), rng.choice(("GET", "POST", "PUT")), rng.choice(WORDS),
                   rng.randint(1, 99999), rng.randint(1, 900)))

    return lambda: "".join(line() for _ in range(200))


def inputs():
    """(label, intended road, grep pattern, section separator, 40 MB text)"""
    rng = random.Random(28)
    logs = "".join(read("logs", p.name).rstrip("\n") + "\n" for p in sorted((DATA / "logs").glob("*.log")))
    yield "real logs, all files", "log", LOG_GREP, "\n", repeat(logs, BIG)
    yield "generated CI logs, rare errors", "log", LOG_GREP, "\n", grow(ci_log(rng, True), BIG)
    yield "generated logs, all INFO", "log", LOG_GREP, "\n", grow(ci_log(rng, False), BIG)
    diffs = "".join(read("diffs", n).rstrip("\n") + "\n" for n in (
        "twilio-oai_16ddcfd_large-multifile.diff", "openai-quickstart-node_git-log-p_full-history.diff",
        "stripe-openapi_diff_v1..v60_fixtures3.diff", "accept-a-payment_12bf8c25_renames.diff"))
    yield "real diffs", "diff", DIFF_GREP, "\ndiff --git ", repeat(diffs, BIG)
    yield "generated prose", "text", TEXT_GREP, "\n", grow(prose(rng), BIG)
    yield "generated path:line: results", "text", TEXT_GREP, "\n", grow(search_results(rng), BIG)


def run(*argv):
    return subprocess.run(argv, stdout=subprocess.PIPE, check=False)


def measure(text, pattern, path, budget):
    raw = text.encode()
    path.write_bytes(raw)
    mb = len(raw) / 1e6
    ours, ours_cpu, out = best_wall_and_cpu(lambda: route_and_compress(text), budget=budget,
                                            most=3 if budget > 1 else 20)
    grep, _ = best_of(lambda: run("grep", "-E", "-c", pattern, str(path)), budget=budget / 4)
    wc, _ = best_of(lambda: run("wc", "-l", str(path)), budget=budget / 4)
    return mb, mb / ours, mb / grep, mb / wc, mb / ours_cpu, road_of(text, out)


def main():
    if not shutil.which("grep") or not shutil.which("wc"):
        sys.exit("grep and wc are needed on PATH")
    print(f"{'input':32} {'MB':>6} {'ours MB/s':>10} {'grep MB/s':>10} {'wc MB/s':>9}"
          f" {'x grep':>7} {'x wc':>7} {'1MB/40MB':>9} {'CPU MB/s':>9} {'1MB/40MB':>9}  road")
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "in.txt"
        for label, road, pattern, sep, text in inputs():
            rows = [measure(head(text, SMALL, sep), pattern, path, 0.5),
                    measure(text, pattern, path, 4.0)]
            linear = (f"{rows[0][1] / rows[1][1]:9.2f}", f"{rows[0][4] / rows[1][4]:9.2f}")
            for (mb, ours, grep, wc, cpu, got), (lin, lin_cpu) in zip(rows, (("", ""), linear)):
                flag = "" if got == road else " !"
                print(f"{label[:32]:32} {mb:6.1f} {ours:10.1f} {grep:10.1f} {wc:9.1f}"
                      f" {ours / grep:7.3f} {ours / wc:7.4f} {lin:>9} {cpu:9.1f} {lin_cpu:>9}  {got}{flag}")
            del text


if __name__ == "__main__":
    main()
