import os
from typing import Callable, Optional, Sequence, TypedDict, Union

class Summary(TypedDict):
    layers: int
    features: int
    vertices_read: int
    vertices_kept: int

def thin_file(
    source: Union[str, os.PathLike],
    destination: Union[str, os.PathLike],
    width: Union[float, str],
    client: Optional[object] = None,
    *,
    layers: Optional[Sequence[str]] = None,
    driver: Optional[str] = None,
    partition: int = 1000,
    window: Optional[int] = None,
    shared: bool = False,
    progress: Optional[Callable[[int], None]] = None,
) -> Summary: ...
