"""Compress a build log for a tight context budget and show what it saved."""

import nolvex

lines = []
for i in range(400):
    lines.append(f"2026-01-01T10:{i // 60:02d}:{i % 60:02d}Z INFO compiling module_{i}.c")
    if i % 97 == 0:
        lines.append(f"2026-01-01T10:{i // 60:02d}:{i % 60:02d}Z WARNING deprecated call in module_{i}.c")
lines.append("2026-01-01T10:07:00Z ERROR linker failed: undefined reference to `frobnicate'")
lines.append("BUILD FAILED in 7s")
log = "\n".join(lines)

compressed = nolvex.route_and_compress(log)
print(f"before: {len(log):>7} bytes, {log.count(chr(10)) + 1} lines")
print(f"after:  {len(compressed):>7} bytes, {compressed.count(chr(10)) + 1} lines")
print()
print(compressed if len(compressed) < 2000 else compressed[:2000] + "\n...")
