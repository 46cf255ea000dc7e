"""Where the benchmarks find the real inputs: the shared data folder beside the repository."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1].parent / "shared" / "data"


def data_dir(*parts, required=True):
    """The folder ../shared/data/<parts> beside the repository; exits with a clear message when
    it is missing and `required`, else returns None."""
    path = ROOT.joinpath(*parts)
    if path.is_dir():
        return path
    if required:
        sys.exit(f"{sys.argv[0]}: the shared data folder {path} is missing: lay the shared "
                 "folder beside the repository, or name a data folder as the first argument")
    return None
