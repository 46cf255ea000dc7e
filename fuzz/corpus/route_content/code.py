import os
from typing import Any


class Walker:
    """Walks a tree."""

    def __init__(self, root: str) -> None:
        self.root = root

    @property
    def name(self) -> str:
        return os.path.basename(self.root)


def main() -> int:
    w = Walker(".")
    print(w.name)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
