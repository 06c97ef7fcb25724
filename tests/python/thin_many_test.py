"""kavrin.thin_many: what thin gives each line, in order, on several threads
at once without the interpreter's lock, and the first line's failure."""

import os
import threading

import numpy as np
import pytest

import kavrin


def noisy_line(n, seed):
    random = np.random.default_rng(seed)
    i = np.arange(n)
    return np.column_stack((i * 2.5 + random.uniform(-1.5, 1.5, n), i * 1.5 + random.uniform(-1.5, 1.5, n)))


# Lines of every kind thin takes, of every length thin treats apart.
MIXED = [
    noisy_line(1000, 1),
    noisy_line(3, 2).tolist(),
    np.asfortranarray(noisy_line(500, 3)),
    noisy_line(800, 4)[::-1],
    [],
    [(0, 0), (0.5, 0.5)],
    [(0, 0), (5, 5)],
    np.array([(repr(x), repr(y)) for x, y in noisy_line(300, 5)]),
    noisy_line(400, 6).astype(np.float32),
    np.column_stack((noisy_line(600, 7), np.zeros(600))),
]


@pytest.mark.parametrize("threads", [1, 2, 3, 0, 64])
@pytest.mark.parametrize("width", [1.0, "2.5"])
def test_gives_what_thin_gives_each_line_in_order(threads, width):
    got = kavrin.thin_many(MIXED, width, threads=threads)
    assert [kept.tolist() for kept in got] == [kavrin.thin(line, width).tolist() for line in MIXED]
    assert all(kept.dtype == np.intp for kept in got)


def test_takes_any_iterable_and_no_lines():
    assert kavrin.thin_many([], 1.0) == []
    got = kavrin.thin_many((noisy_line(50, seed) for seed in range(5)), 1.0)
    assert [kept.tolist() for kept in got] == [kavrin.thin(noisy_line(50, seed), 1.0).tolist() for seed in range(5)]


def tasks():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.parametrize("threads", [4, 0])
def test_runs_on_several_threads_while_python_runs(threads):
    """A Python thread watches the process's threads during the call: it
    sees the helpers (threads - 1 of them: the caller thins too), and it
    sees them more than once, which it can only do by running Python code
    while thin_many is at work, so the call does not hold the lock."""
    lines = [noisy_line(1000, seed) for seed in range(4000)]
    wanted = threads or min(len(os.sched_getaffinity(0)), len(lines))
    done = threading.Event()
    seen = []

    def watch():
        while not done.is_set():
            seen.append(tasks())

    before = tasks() + 1  # and the watcher
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        got = kavrin.thin_many(lines, 1.0, threads=threads)
    finally:
        done.set()
        watcher.join()
    assert len(got) == len(lines)
    if wanted == 1:
        pytest.skip("one core: no helper thread to see")
    assert max(seen) - before == wanted - 1
    assert sum(1 for n in seen if n > before) > 1


def test_more_threads_than_lines_is_one_a_line():
    assert [kept.tolist() for kept in kavrin.thin_many(MIXED[:2], 1.0, threads=100)] == \
        [kavrin.thin(line, 1.0).tolist() for line in MIXED[:2]]


FAILING = [
    ("a NaN", [(0, 0), (1, np.nan), (2, 2)], "not a number", 0, 1),
    ("a coordinate too large", [(0, 0), (1, 1), (2e38, 0)], "too large", 205, 2),
]


@pytest.mark.parametrize("threads", [1, 8])
@pytest.mark.parametrize("bad, cause, number, index", [c[1:] for c in FAILING], ids=[c[0] for c in FAILING])
def test_raises_for_the_first_line_that_fails(threads, bad, cause, number, index):
    lines = [noisy_line(200, seed) for seed in range(40)]
    lines[13] = bad
    lines[7] = bad
    lines[30] = [(0, 0), (1, 1), (2e38, 0)]
    with pytest.raises(kavrin.Error) as raised:
        kavrin.thin_many(lines, 1.0, threads=threads)
    e = raised.value
    assert (e.line, e.cause, e.number, e.index) == (7, cause, number, index)
    assert str(e).startswith("line 7: ")


def test_a_width_refused_is_no_line_s_fault():
    for lines in ([], MIXED):
        with pytest.raises(kavrin.Error) as raised:
            kavrin.thin_many(lines, 0)
        assert (raised.value.cause, raised.value.line, raised.value.index) == ("no width", None, None)


WRONG = [
    ("a line of objects", [noisy_line(5, 1), [(None, 1)]], 1.0, 0, TypeError, "line 1: xy must hold"),
    ("a line of one column", [noisy_line(5, 1), noisy_line(5, 2), np.zeros((3, 1))], 1.0, 0, ValueError,
     "line 2: xy must be of shape"),
    ("negative threads", [noisy_line(5, 1)], 1.0, -1, ValueError, "threads must be"),
    ("a width of None", [noisy_line(5, 1)], None, 0, TypeError, "width must be"),
]


@pytest.mark.parametrize("lines, width, threads, error, said", [c[1:] for c in WRONG], ids=[c[0] for c in WRONG])
def test_refuses_what_is_no_line(lines, width, threads, error, said):
    with pytest.raises(error) as raised:
        kavrin.thin_many(lines, width, threads=threads)
    assert not isinstance(raised.value, kavrin.Error)
    assert str(raised.value).startswith(said)
