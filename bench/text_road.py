"""The plain-text road of route_and_compress (detection, then the text crusher)
on real prose and real search output, side by side with the same crusher
written in plain Python as the peer. Prints MB/s for both, their ratio, the
size ratio of the result, and whether both gave the same text.

    python bench/text_road.py

Inputs: the licence texts under /usr/share/common-licenses, `grep -rn` over
this repository's sources and over the C++ standard headers, each also
repeated end to end to about 10 MB.
"""

import pathlib
import re
import subprocess
import sys
import timeit

from nolvex._core import route_and_compress

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Unicode White_Space (not str.isspace, which adds U+001C..U+001F).
WS = "\t\n\v\f\r \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B)) + "\u2028\u2029\u202f\u205f\u3000"
WS_RUN = re.compile("[" + re.escape(WS) + "]+")
KEYWORDS = {"error", "exception", "failed", "failure", "fail", "warning", "traceback", "assert", "todo", "fixme"}


def alnum(c):
    return c.isalpha() or c.isnumeric()


def lower(s):
    return "".join(c.lower() for c in s)


def units_of(content):
    units = []
    for raw in content.split("\n"):
        line = raw.strip(WS)
        if not line:
            continue
        start, flag = 0, False
        for i, ch in enumerate(line):
            if flag and ch in WS:
                piece = line[start:i].strip(WS)
                if piece:
                    units.append(piece)
                start, flag = i + 1, False
            else:
                flag = ch in ".!?"
        piece = line[start:].strip(WS)
        if piece:
            units.append(piece)
    return units


def tokens_of(unit):
    out, cur = [], []
    for c in unit:
        if c == "_" or alnum(c):
            cur.append(c.lower())
        elif cur:
            out.append("".join(cur))
            cur = []
    if cur:
        out.append("".join(cur))
    return out


def info_word(w):
    if any("0" <= c <= "9" for c in w):
        return True
    idx = [i for i, c in enumerate(w) if alnum(c)]
    if idx and lower(w[idx[0] : idx[-1] + 1]) in KEYWORDS:
        return True
    letters = [c for c in w if c.isalpha()]
    if len(letters) > 1 and all(c.isupper() for c in letters):
        return True
    head, dot, tail = w.partition(".")
    ok = lambda s: bool(s) and (s[0] == "_" or s[0].isalpha())  # noqa: E731
    return bool(dot) and ok(head) and ok(tail)


def shingles_of(tokens):
    n = len(tokens)
    if n >= 3:
        runs = [tokens[i : i + 3] for i in range(n - 2)]
    else:
        runs = [tokens[i : i + k] for k in range(1, n + 1) for i in range(n - k + 1)]
    return {"\x01".join(r) for r in runs}


def crush_py(content):
    units = units_of(content)
    n = len(units)
    if n < 6:
        return content
    total = sum(len(u.encode()) for u in units)
    budget = max(1, int(0.5 * total))
    scores = []
    for i, u in enumerate(units):
        words = [w for w in WS_RUN.split(u) if w]
        info = sum(1 for w in words if info_word(w))
        s = ((i + 1) / n * 1.0 + 0.5 * 2.0) + (info / (len(words) + 1)) * 1.5
        if len(u.encode()) < 12:
            s *= 0.25
        scores.append(s)
    order = sorted(range(n), key=lambda i: -scores[i])
    used, seen, selected = 0, set(), [False] * n
    for i in order:
        if used >= budget:
            break
        sh = shingles_of(tokens_of(units[i]))
        if sh and len(sh & seen) / len(sh) >= 0.85:
            continue
        selected[i] = True
        seen |= sh
        used += len(units[i].encode())
    kept = [u for u, keep in zip(units, selected) if keep]
    if len(kept) < n:
        kept.append("[%d of %d units omitted]" % (n - len(kept), n))
    return "\n".join(kept)


def grep(pattern, where):
    return subprocess.run(["grep", "-rn", pattern, str(where)], capture_output=True, text=True).stdout


def repeat(text, size):
    reps = max(1, -(-size // len(text.encode())))
    return text * reps


def inputs():
    gpl = pathlib.Path("/usr/share/common-licenses/GPL-3").read_text(encoding="utf-8")
    licences = "\n".join(
        p.read_text(encoding="utf-8", errors="replace")
        for p in sorted(pathlib.Path("/usr/share/common-licenses").iterdir())
        if p.is_file()
    )
    own = grep("return", ROOT / "src")
    std = grep("the", "/usr/include/c++")
    yield "GPL-3", gpl
    yield "all licences", licences
    yield "licences x (10 MB)", repeat(licences, 10_000_000)
    yield "grep -rn return src/", own
    yield "grep -rn the c++ headers", std
    yield "grep c++ headers x (10 MB)", repeat(std, 10_000_000)


def best_of(fn, reps):
    return min(timeit.repeat(fn, number=1, repeat=reps))


def main():
    print(f"{'input':28} {'MB':>7} {'nolvex MB/s':>12} {'python MB/s':>12} {'speed-up':>9} {'kept':>6}  same")
    for name, text in inputs():
        size = len(text.encode())
        if size == 0:
            continue
        reps = 5 if size < 2_000_000 else 1
        ours = route_and_compress(text)
        peer = crush_py(text)
        t_ours = best_of(lambda: route_and_compress(text), reps)
        t_peer = best_of(lambda: crush_py(text), 1 if size > 2_000_000 else reps)
        mb = size / 1e6
        print(
            f"{name:28} {mb:7.2f} {mb / t_ours:12.1f} {mb / t_peer:12.2f} {t_peer / t_ours:8.1f}x "
            f"{len(ours.encode()) / size:6.3f}  {'yes' if ours == peer else 'NO'}"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
