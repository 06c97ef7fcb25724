from typing import Iterable, Optional, TypeVar, Union

import numpy as np
import numpy.typing as npt

__version__: str

Width = Union[float, str]

class Error(ValueError):
    number: int
    cause: str
    index: Optional[int]
    line: Optional[int]

def thin(xy: npt.ArrayLike, width: Width) -> npt.NDArray[np.intp]: ...
def thin_many(lines: Iterable[npt.ArrayLike], width: Width, threads: int = 0) -> list[npt.NDArray[np.intp]]: ...

# A Shapely geometry: the result is of the same type.
Geometry = TypeVar("Geometry")

def thin_geometry(geom: Geometry, width: Width) -> Geometry: ...
