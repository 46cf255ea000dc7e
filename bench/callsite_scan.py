#!/usr/bin/env python3
"""The call-site scan beside ripgrep, in one run, over the same files.

Three trees: the two real source trees under ../shared/data/trees (unpacked
into a temporary folder) and a generated tree of 10,000 TypeScript and Python
files. For each, `ast_locate_callsites` with the tree's SDK configuration is
timed against `rg -j1 -c -F` with the same texts (SDK names, their client class
names, method patterns, base URLs) over the same files: ripgrep walks the same
root, told the same extensions and skipped folders, and reads ignored and
hidden files too. Prints MB/s of each over the bytes of the scanned files and
the ratio nolvex / rg (above 0.5 is the goal; rg does less work per line).

    python3 bench/callsite_scan.py
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tarfile
import tempfile

from shared_data import data_dir
from timing import best_of

from nolvex import _core as m

EXTENSIONS = ["ts", "tsx", "js", "jsx", "mjs", "py", "go", "rs"]
SKIP_DIRS = [".git", "node_modules", "__pycache__", ".venv", "venv", "target", "build", "dist",
             ".next", ".nolvex", "vendor", ".mypy_cache", ".pytest_cache"]

STRIPE = {"sdk_names": ["stripe", "@stripe/stripe-node"], "api_base_urls": ["api.stripe.com"],
          "method_patterns": ["charges.create", "paymentIntents.create", "customers.create",
                              "refunds.create"]}
ANTHROPIC = {"sdk_names": ["anthropic", "@anthropic-ai/sdk"], "api_base_urls": ["api.anthropic.com"],
             "method_patterns": ["messages.create", "completions.create"]}
CLASS_NAMES = {"stripe": "Stripe", "@stripe/stripe-node": "Stripe", "anthropic": "Anthropic",
               "@anthropic-ai/sdk": "Sdk"}


def ensure_ripgrep():
    if shutil.which("rg"):
        return shutil.which("rg")
    print("ripgrep missing: installing Debian's package", file=sys.stderr)
    subprocess.run(["apt-get", "install", "-y", "ripgrep"], check=True, stdout=subprocess.DEVNULL)
    return shutil.which("rg")


def generate_tree(root, files=10_000):
    rng = random.Random(7)
    body_ts = [
        "export function handler{i}(req: Request, res: Response): void {{",
        "  const total = items.reduce((sum, item) => sum + item.price * item.qty, 0);",
        "  if (!req.user) {{ return res.status(401).json({{ error: 'unauthorised' }}); }}",
        "  // keep the amounts in cents to avoid rounding in the totals",
        "  const payload = {{ amount: total, currency: 'usd', metadata: {{ order: id{i} }} }};",
        "  logger.info(`order ${{id{i}}} for ${{req.user.email}} has ${{items.length}} items`);",
        "}}",
    ]
    body_py = [
        "def handler_{i}(request, items):",
        "    total = sum(item.price * item.qty for item in items)",
        "    if not request.user:",
        "        return {{'error': 'unauthorised'}}, 401",
        "    # keep the amounts in cents to avoid rounding in the totals",
        "    logger.info('order %s has %d items', request.order_id, len(items))",
        "    return {{'amount': total, 'currency': 'usd'}}",
    ]
    hits_ts = ["import Stripe from 'stripe';", "const client = new Stripe(process.env.KEY);",
               "  await client.paymentIntents.create(payload);",
               "  const r = await fetch('https://api.stripe.com/v1/refunds');"]
    hits_py = ["import stripe as st", "    st.Refund.create(charge=cid)",
               "    intent = stripe.PaymentIntent.create(amount=total)"]
    for n in range(files):
        d = os.path.join(root, f"pkg{n // 400}", f"mod{n // 40 % 10}")
        os.makedirs(d, exist_ok=True)
        py = n % 3 == 0
        lines = []
        for i in range(rng.randint(8, 40)):
            lines.extend(line.format(i=i) for line in (body_py if py else body_ts))
        if rng.random() < 0.25:
            for h in hits_py if py else hits_ts:
                lines.insert(rng.randrange(len(lines) + 1), h)
        with open(os.path.join(d, f"f{n}.{'py' if py else 'ts'}"), "w") as f:
            f.write("\n".join(lines) + "\n")
    for skipped in ("node_modules/lib", "dist"):  # never read by either side
        os.makedirs(os.path.join(root, skipped), exist_ok=True)
        with open(os.path.join(root, skipped, "bundle.js"), "w") as f:
            f.write("import Stripe from 'stripe';\n" * 10_000)


def rg_args(rg, root, cfg, list_files=False):
    """The search, or with `list_files` the files that it reads."""
    texts = list(cfg["sdk_names"]) + [CLASS_NAMES[s] for s in cfg["sdk_names"]]
    texts += cfg["method_patterns"] + cfg["api_base_urls"]
    args = [rg, "-j1", "--no-ignore", "--hidden", "--no-messages"]
    if list_files:
        args.append("--files")
    else:
        args += ["-c", "-F"]
        for t in dict.fromkeys(texts):
            args += ["-e", t]
    for e in EXTENSIONS:
        args += ["-g", f"*.{e}"]
    for s in SKIP_DIRS:
        args += ["-g", f"!{s}/"]
    return args + [root]


def scanned_bytes(root, cfg_json):
    out = json.loads(m.ast_locate_callsites(root, json.dumps({**json.loads(cfg_json),
                                                               "sdk_names": [],
                                                               "api_base_urls": [""],
                                                               "method_patterns": []})))
    # An empty base URL reports on every line, so every file with a byte shows.
    files = {}
    for c in out["callsites"]:
        files[c["file_path"]] = None
    return out["files_scanned"], sum(os.path.getsize(f) for f in files)


def measure(name, root, cfg, rg):
    cfg_json = json.dumps(cfg)
    nfiles, nbytes = scanned_bytes(root, cfg_json)
    listed = subprocess.run(rg_args(rg, root, cfg, list_files=True), capture_output=True,
                            text=True).stdout
    rg_files = [f for f in listed.split("\n") if f]
    t_ours, out = best_of(lambda: m.ast_locate_callsites(root, cfg_json), budget=3.0)
    t_rg, _ = best_of(lambda: subprocess.run(rg_args(rg, root, cfg), stdout=subprocess.DEVNULL),
                      budget=3.0)
    scan = json.loads(out)
    mb = nbytes / 1e6
    print(f"{name:<22} {nfiles:>6} {len(rg_files):>6} {mb:>7.2f} {len(scan['callsites']):>7}"
          f" {mb / t_ours:>9.1f} {mb / t_rg:>9.1f} {t_rg / t_ours:>6.2f}")


def main():
    rg = ensure_ripgrep()
    trees = data_dir("trees")
    print(f"{'tree':<22} {'files':>6} {'rg':>6} {'MB':>7} {'sites':>7} {'nolvex':>9} {'rg -j1':>9}"
          f" {'ratio':>6}")
    print(f"{'':<22} {'':>6} {'files':>6} {'':>7} {'':>7} {'MB/s':>9} {'MB/s':>9} {'':>6}")
    with tempfile.TemporaryDirectory() as tmp:
        for archive, name, cfg in [
                ("stripe-samples_accept-a-payment_1a57c3b2f5aa.tar.gz", "accept-a-payment", STRIPE),
                ("anthropics_anthropic-quickstarts_44c2b5c97d6d.tar.gz", "anthropic-quickstarts",
                 ANTHROPIC)]:
            root = os.path.join(tmp, name)
            with tarfile.open(trees / archive) as tar:
                tar.extractall(root, **({"filter": "tar"} if hasattr(tarfile, "data_filter") else {}))
            measure(name, root, cfg, rg)
        root = os.path.join(tmp, "generated")
        generate_tree(root)
        measure("generated 10,000", root, STRIPE, rg)
    print("ratio = nolvex MB/s / rg MB/s (goal: at least 0.5); rg's time includes its start-up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
