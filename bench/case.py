"""A benchmark case: set-up functions that return the callable to time."""
from dataclasses import dataclass
from typing import Callable, Optional


@dataclass
class Case:
    name: str
    # Each returns the zero-argument callable that is timed; set-up happens before.
    ours: Callable[[], Callable[[], object]]
    peer: Optional[Callable[[], Callable[[], object]]] = None
    peer_module: str = ""
