"""kavrin.thin: the command's decisions for the same points, every layout
and kind of input it takes, and what it refuses.

The exactness is shown against the built kavrin itself: the points are
written as the texts they stand for (a double's repr, a float32's own
shortest text, a text as it is) into a point file ended by Ende. kavrin run
with a negative width keeps, and so prints, every point; its output for the
width must then be exactly the printed lines of the points thin keeps.
"""

import math
import tracemalloc

import numpy as np
import pytest

import kavrin


def texts_of(xy):
    """The texts a point file holds for the points thin is given."""
    xy = np.asarray(xy)
    if xy.dtype.kind in "US":
        return [(str(x), str(y)) for x, y in xy[:, :2].astype(str)]
    if xy.dtype == np.float32:
        return [(str(x), str(y)) for x, y in xy[:, :2]]
    return [(repr(float(x)), repr(float(y))) for x, y in xy[:, :2]]


def width_text(width):
    return width if isinstance(width, str) else repr(float(width))


def check_as_command(command_line, xy, width):
    rows = texts_of(xy)
    run = command_line.run(rows, width_text(width))
    try:
        kept = kavrin.thin(xy, width)
    except kavrin.Error as e:
        if e.cause == "too large":
            assert (run.status, run.stdout[:22]) == (205, "Runtime error 205 at 0"), e
        else:
            # kavrin does not thin without a width: no file, status 0.
            assert e.cause == "no width"
            assert (run.status, run.output) == (0, b""), e
        return
    assert run.status == 0, run.stdout
    every = command_line.run(rows, "-1")
    assert every.status == 0, every.stdout
    printed = every.output.split(b"\r\n")
    if len(rows) >= 3:
        assert len(printed) == len(rows) + 2  # the points, Ende and the empty rest
    expected = b"".join(printed[i] + b"\r\n" for i in kept) + (b"Ende\r\n" if len(kept) else b"")
    assert run.output == expected


# Shapes.
def straight_line(n, step=(3.0, 2.0)):
    return np.column_stack((np.arange(n) * step[0] - 7.0, np.arange(n) * step[1] + 1.0))


def zigzag(n, height):
    return np.column_stack((np.arange(n, dtype=float), np.where(np.arange(n) % 2 == 0, height, 0.0)))


def near_line(n, offset, seed=1):
    """Points along the x axis within offset of it: a width near offset
    decides every probe within a few stored steps."""
    random = np.random.default_rng(seed)
    return np.column_stack((np.arange(n) * 0.25, random.choice([-offset, offset, 0.0], n)))


def spiral(n, scale=1.0):
    turn = np.linspace(0, 12 * math.pi, n)
    return np.column_stack((scale * turn * np.cos(turn), scale * turn * np.sin(turn)))


def noisy_line(n, seed=12345):
    random = np.random.default_rng(seed)
    i = np.arange(1, n + 1)
    return np.column_stack((4512000 + i * 2.5 + random.uniform(-1.5, 1.5, n),
                            5678000 + i * 1.5 + random.uniform(-1.5, 1.5, n)))


def random_line(random):
    """A line of one of the kinds a point file holds, up to kavrin's 1300
    points (mostly far fewer), with a width of the line's own scale."""
    n = int(math.exp(random.uniform(0, math.log(1301)))) - 1
    kind = random.integers(0, 5)
    scale = 10.0 ** random.uniform(-6, 8)
    start = random.uniform(-1e6, 1e6, 2)
    if kind == 0:  # straight
        steps = np.tile([scale, 0.5 * scale], (n, 1))
    elif kind == 1:  # random walk
        steps = scale * random.uniform(-1, 1, (n, 2))
    elif kind == 2:  # a curve
        heading = random.uniform(0, 6.3) + 0.05 * np.arange(n)
        steps = scale * np.column_stack((np.cos(heading), np.sin(heading)))
    elif kind == 3:  # near a line
        steps = np.column_stack((np.full(n, scale), scale * 1e-3 * random.uniform(-1, 1, n)))
    else:  # repeated points
        steps = None
    if steps is None:
        points = np.round(random.uniform(0, 3, (n, 2))) * scale
    else:
        points = start + np.cumsum(steps, axis=0)
    if kind % 2 == 0:  # survey precision
        points = np.round(points * 1000) / 1000
    return points, scale * 10.0 ** random.uniform(-2, 1)


STRETCH = [(0, 0), (10, 0), (20, 0.5), (30, 0), (40, 5), (50, 20), (60, 35)]

AS_COMMAND = [
    ("stretch, star and counter", np.array(STRETCH, float), 1.0),
    ("two points more than 1 apart", np.array([(0, 0), (1, 1)], float), 100.0),
    ("two points exactly 1 apart", np.array([(0, 0), (0.6, 0.8)], float), 1.0),
    ("one point", np.array([(5.0, 5.0)]), 1.0),
    ("a distance on the width is inside", np.array([(-10, 0), (0, 0), (1, 1), (2, 0), (2, 10)], float), 1.0),
    ("a negative width keeps every point", straight_line(20), -1.0),
    ("a straight line keeps its ends", straight_line(400), 0.01),
    ("a zigzag keeps every point", zigzag(60, 10.0), 1.0),
    ("near the line within stored steps of the width", near_line(500, 0.3), "0.3"),
    ("a spiral", spiral(1300), 0.5),
    ("the noisy line", noisy_line(1300), 1.0),
    ("huge coordinates", spiral(300, 1e30), 1e29),
    ("tiny coordinates", spiral(300, 1e-30), 1e-31),
    ("survey coordinates", np.round(noisy_line(700) * 1000) / 1000, 0.25),
    ("a width text with a hexadecimal exponent", zigzag(30, 12.0), "1e$1"),
    ("a width text longer than a double holds", near_line(300, 0.7), "0.70000000000000000000001"),
    ("a width given as a float", near_line(300, 0.1), 0.1),
    ("texts of more digits than a double holds",
     np.array([("4512534.00500000000001", "5678901.05900000000003"), ("4512535.1", "5678902.7"),
               ("4512536.2000000000000000004", "5678902.9"), ("4512537.3", "5678903.0"),
               ("4512538.7", "5678905.123456789012345678")]), "0.3"),
    ("texts with exponents and signs",
     np.array([("+1e$1", "-.5"), ("2E1", "0"), ("30", ".25e1"), ("4e1", "-1E-1"), ("50.", "2")]), "1"),
    ("float32 as its own shortest text", np.array([(0, 0), (1, 0), (2, 0.1), (3, 0)], np.float32), "0.1"),
    ("float32 survey coordinates", (np.round(noisy_line(500) * 100) / 100).astype(np.float32), "1"),
    ("a coordinate too large", np.array([(0, 0), (1, 1), (2e38, 0)]), 1.0),
    ("a distance too large", np.array([(0, 0), (1, 0), (1e38, 1e38), (-1e38, -1e38), (0, 5)]), 1.0),
    ("a width too large", straight_line(5), "1.8e38"),
    ("a zero width", straight_line(5), 0.0),
    ("a width below the stored range", straight_line(5), "1e-40"),
    ("a width text that is not a number", straight_line(5), "1,5"),
]


@pytest.mark.parametrize("xy, width", [c[1:] for c in AS_COMMAND], ids=[c[0] for c in AS_COMMAND])
def test_keeps_what_the_command_keeps(command_line, xy, width):
    check_as_command(command_line, xy, width)


@pytest.mark.parametrize("seed", range(40))
def test_random_lines_keep_what_the_command_keeps(command_line, seed):
    xy, width = random_line(np.random.default_rng(seed))
    check_as_command(command_line, xy, width)


def test_float32_is_not_the_double_it_widens_to():
    # The probe lies exactly on the width as texts; widened, 0.1f is above it.
    xy = np.array([(0, 0), (1, 0), (2, 0.1), (3, 0)], np.float32)
    assert kavrin.thin(xy, "0.1").tolist() == [0, 1, 3]
    assert kavrin.thin(xy.astype(np.float64), "0.1").tolist() == [0, 1, 2, 3]


def test_result_is_an_index_array():
    kept = kavrin.thin(STRETCH, 1.0)
    assert kept.dtype == np.intp and kept.ndim == 1
    assert kept.tolist() == [0, 1, 3, 4, 6]
    assert np.array(STRETCH)[kept].tolist() == [[0, 0], [10, 0], [30, 0], [40, 5], [60, 35]]


# Every way of passing the same points: each gives what the plain
# contiguous float64 array of the values it stands for gives.
BASE = noisy_line(900)
OFFSET = np.array([4512000, 5678000])
WIDER = np.column_stack((BASE, np.arange(len(BASE)) * 7.0, -BASE[:, 0]))


def unaligned(points):
    raw = np.zeros(points.size * 8 + 1, np.uint8)
    view = raw[1:].view(np.float64).reshape(points.shape)
    view[:] = points
    return view


def records(points):
    """x and y as two fields of packed records of 28 bytes."""
    table = np.zeros(len(points), dtype=[("id", "i4"), ("x", "f8"), ("y", "f8"), ("z", "f8")])
    table["x"], table["y"] = points[:, 0], points[:, 1]
    return np.lib.stride_tricks.as_strided(table["x"], (len(points), 2), (table.strides[0], 8))


LAYOUTS = [
    ("Fortran order", lambda: np.asfortranarray(BASE), BASE),
    ("reversed rows", lambda: BASE[::-1], BASE[::-1].copy()),
    ("every third row", lambda: BASE[::3], BASE[::3].copy()),
    ("columns swapped", lambda: BASE[:, ::-1], BASE[:, ::-1].copy()),
    ("x and y of a wider array", lambda: WIDER, BASE),
    ("columns 2 and 3 of a wider array", lambda: WIDER[:, 2:], WIDER[:, 2:].copy()),
    ("fields x and y of records", lambda: records(BASE), BASE),
    ("unaligned doubles", lambda: unaligned(BASE), BASE),
    ("big-endian doubles", lambda: BASE.astype(">f8"), BASE),
    ("a list of tuples", lambda: [tuple(p) for p in BASE.tolist()], BASE),
    ("a list of lists", lambda: BASE.tolist(), BASE),
    ("a tuple of arrays", lambda: tuple(BASE), BASE),
    ("float16, as the doubles it widens to", lambda: (BASE - OFFSET).astype(np.float16),
     (BASE - OFFSET).astype(np.float16).astype(float)),
    ("int32", lambda: BASE.astype(np.int32), BASE.astype(np.int32).astype(float)),
    ("uint16", lambda: (BASE - OFFSET).astype(np.uint16), (BASE - OFFSET).astype(np.uint16).astype(float)),
    ("longdouble, as its nearest double", lambda: BASE.astype(np.longdouble) + np.longdouble(2) ** -70,
     (BASE.astype(np.longdouble) + np.longdouble(2) ** -70).astype(float)),
    ("reprs as str", lambda: np.array([(repr(x), repr(y)) for x, y in BASE]), BASE),
    ("reprs as bytes", lambda: np.array([(repr(x), repr(y)) for x, y in BASE], dtype="S"), BASE),
    ("pairs of str", lambda: [(repr(x), repr(y)) for x, y in BASE], BASE),
]


@pytest.mark.parametrize("make, same", [c[1:] for c in LAYOUTS], ids=[c[0] for c in LAYOUTS])
def test_every_layout_gives_what_its_values_give(make, same):
    for width in (0.5, "2"):
        assert kavrin.thin(make(), width).tolist() == kavrin.thin(np.ascontiguousarray(same), width).tolist()


VIEWS = [
    ("Fortran order", np.asfortranarray),
    ("reversed rows", lambda a: a[::-1]),
    ("every other row", lambda a: a[::2]),
    ("x and y of a wider array", lambda a: np.column_stack((a, a, a))),
    ("unaligned doubles", unaligned),
]


@pytest.mark.parametrize("view", [c[1] for c in VIEWS], ids=[c[0] for c in VIEWS])
def test_float64_of_any_strides_is_read_without_a_copy(view):
    # NumPy reports its buffers to tracemalloc: a copy of the points would
    # be seen, the library's own store (C++ memory) is not.
    n = 200_000
    points = view(np.column_stack((np.arange(n, dtype=float), (np.arange(n) % 3) * 10.0)))
    tracemalloc.start()
    try:
        kept = kavrin.thin(points, 1.0)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert len(kept) > len(points) // 2
    # A copy would be 16 bytes a point; the index array owns its memory.
    assert peak < len(points) * 16 // 10, f"{peak} bytes allocated by NumPy"


def test_an_empty_list_is_no_points():
    assert kavrin.thin([], 1.0).tolist() == []
    assert kavrin.thin(np.zeros((0, 2)), 1.0).tolist() == []


REFUSED = [
    ("a coordinate too large", [(0, 0), (1, 1), (2e38, 0)], 1.0, "too large", 205, 2),
    ("a coordinate text too large", [("0", "0"), ("1", "1.7015e38")], "1", "too large", 205, 1),
    ("a distance too large", [(0, 0), (1, 0), (1e38, 1e38), (-1e38, -1e38), (0, 5)], 1.0, "too large", 205, 2),
    ("the two points too far apart", [(-1.5e38, 0), (1.5e38, 0)], 1.0, "too large", 205, 1),
    ("a width too large", STRETCH, 1.8e38, "too large", 205, None),
    ("a zero width", STRETCH, 0, "no width", 0, None),
    ("a width below the stored range", STRETCH, 1e-40, "no width", 0, None),
    ("a NaN width", STRETCH, math.nan, "no width", 0, None),
    ("a width text that is not a number", STRETCH, "1,5", "no width", 0, None),
    ("a NaN coordinate", [(0, 0), (1, 1), (2, math.nan)], 1.0, "not a number", 0, 2),
    ("an infinite coordinate", [(0, 0), (-math.inf, 1), (2, 2)], 1.0, "not a number", 0, 1),
    ("a coordinate text that is not a number", [("0", "0"), ("1,5", "1"), ("2", "2")], "1", "not a number", 0, 1),
    ("a coordinate text beyond ASCII", [("0", "0"), ("1", "\u0661"), ("2", "2")], "1", "not a number", 0, 1),
    ("a float32 infinity", np.array([(0, 0), (1, np.inf)], np.float32), "1", "not a number", 0, 1),
]


@pytest.mark.parametrize("xy, width, cause, number, index", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refuses_with_kavrin_error(xy, width, cause, number, index):
    with pytest.raises(kavrin.Error) as raised:
        kavrin.thin(xy, width)
    e = raised.value
    assert isinstance(e, ValueError)
    assert (e.cause, e.number, e.index, e.line) == (cause, number, index, None)
    if number:
        assert "(error 205)" in str(e)


WRONG = [
    ("complex coordinates", np.zeros((3, 2), complex), 1.0, TypeError, "complex"),
    ("objects", [(None, 1), (2, 3)], 1.0, TypeError, "object"),
    ("booleans", np.ones((3, 2), bool), 1.0, TypeError, "bool"),
    ("one column", np.zeros((3, 1)), 1.0, ValueError, "(3, 1)"),
    ("a flat array", np.zeros(6), 1.0, ValueError, "(6,)"),
    ("three dimensions", np.zeros((3, 2, 2)), 1.0, ValueError, "(3, 2, 2)"),
    ("a width of None", STRETCH, None, TypeError, "NoneType"),
    ("a width list", STRETCH, [1.0], TypeError, "list"),
]


@pytest.mark.parametrize("xy, width, error, said", [c[1:] for c in WRONG], ids=[c[0] for c in WRONG])
def test_refuses_what_is_no_line_or_width(xy, width, error, said):
    with pytest.raises(error) as raised:
        kavrin.thin(xy, width)
    assert not isinstance(raised.value, kavrin.Error)
    assert said in str(raised.value)


def test_the_examples_in_the_docstrings_hold():
    import doctest

    for function in (kavrin.thin, kavrin.thin_many, kavrin.thin_geometry):
        runner = doctest.DocTestRunner()
        for test in doctest.DocTestFinder().find(function, globs={}):
            runner.run(test)
        assert runner.summarize(verbose=False).failed == 0, function.__name__
        assert runner.summarize(verbose=False).attempted > 0, function.__name__


def test_the_stubs_name_what_the_module_has():
    import ast
    import inspect
    import pathlib

    stub = ast.parse(pathlib.Path(kavrin.__file__).with_name("__init__.pyi").read_text())
    functions = {node.name: [a.arg for a in node.args.args] for node in stub.body if isinstance(node, ast.FunctionDef)}
    classes = {node.name for node in stub.body if isinstance(node, ast.ClassDef)}
    assert set(functions) | classes | {"__version__"} == set(kavrin.__all__)
    assert functions["thin_geometry"] == list(inspect.signature(kavrin.thin_geometry).parameters)
    for name in ("thin", "thin_many"):
        # pybind11 writes the signature as the docstring's first line.
        first = getattr(kavrin, name).__doc__.splitlines()[0]
        parameters = first[first.index("(") + 1:first.index(")")].split(",")
        assert [p.split(":")[0].strip() for p in parameters] == functions[name], first
