"""Context-budget compression and API-drift tooling, implemented in the native module ``nolvex._core``."""

from . import _core
from ._core import *  # noqa: F401,F403

__all__ = list(_core.__all__)
