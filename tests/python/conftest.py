"""What the module's tests share: the built kavrin run on a point file."""

import os
import subprocess
from dataclasses import dataclass

import pytest


@dataclass
class Run:
    status: int
    stdout: str
    output: bytes  # the output file, b"" when none was written


class CommandLine:
    """The built kavrin without a terminal, on points written as text."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder

    def run(self, rows, width):
        """rows: (x, y) pairs of texts; the file ends with Ende."""
        points = self.folder / "points.txt"
        output = self.folder / "out.txt"
        points.write_text("".join(f"{x} {y} 0\n" for x, y in rows) + "Ende\n")
        if output.exists():
            output.unlink()
        # Without the sanitizer's runtime that a sanitized module is loaded
        # with: a sanitized kavrin has its own.
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        done = subprocess.run(["setsid", "-w", self.program, str(points), str(output), width],
                              capture_output=True, text=True, check=False, env=env)
        return Run(done.returncode, done.stdout, output.read_bytes() if output.exists() else b"")


@pytest.fixture
def command_line(tmp_path):
    program = os.environ.get("KAVRIN")
    if not program:
        pytest.fail("KAVRIN names no kavrin program (CTest sets it)")
    return CommandLine(program, tmp_path)
