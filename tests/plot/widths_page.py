#!/usr/bin/env python3
"""The page of widths in a real browser, headless Chromium.

The page is loaded with a small script of this test appended, which moves
the slider through every width and writes what the page then shows into the
page; Chromium prints the page as it is after loading. For every width the
count shown and the points drawn (the reduced line and its dots) must be
the point lines kavrin writes for that width, run here on the same file,
drawn at the place the original line's scale puts them; the share and the
largest distance shown follow from kavrin's output; the mark on the plot of
counts moves to that width. An arrow key and a click on the plot of counts
choose a width too. The page refers to nothing outside itself.
Usage: widths_page.py <kavrin> <kavrin-plot> <examples folder>
Exits 77 (skipped), saying why, where Chromium is missing or cannot run.
"""
import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from plot_files import command, kavrin_keeps, largest_distance, point_file

KAVRIN, PLOT, EXAMPLES = command(sys.argv[1]), command(sys.argv[2]), sys.argv[3]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


DRIVE = """<script>
(() => {
  const slider = document.getElementById('slider');
  const shown = id => document.getElementById(id).textContent;
  const result = {
    original: document.querySelector('#picture polyline.original').getAttribute('points'),
    columns: [...document.querySelectorAll('#counts .count')].map(dot => dot.getAttribute('cx')),
    widths: [],
  };
  for (let i = 0; i <= Number(slider.max); i++) {
    slider.value = i;
    slider.dispatchEvent(new Event('input'));
    result.widths.push({
      width: shown('width'), count: shown('count'), share: shown('share'), distance: shown('distance'),
      line: document.getElementById('reduced').getAttribute('points'),
      dots: [...document.querySelectorAll('#kept circle')].map(c => c.getAttribute('cx') + ',' + c.getAttribute('cy')).join(' '),
      marker: document.getElementById('count-marker').getAttribute('x1'),
    });
  }
  slider.value = 0;
  slider.dispatchEvent(new Event('input'));
  document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', bubbles: true}));
  result.arrow = shown('width');
  const dots = document.querySelectorAll('#counts .count');
  const box = dots[dots.length - 1].getBoundingClientRect();
  document.getElementById('counts').dispatchEvent(new MouseEvent('click',
      {clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true}));
  result.click = shown('width');
  const out = document.createElement('pre');
  out.id = 'test-result';
  out.textContent = JSON.stringify(result);
  document.body.append(out);
})();
</script>
"""


def chromium_dom(chromium, page, profile):
    command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}", "--dump-dom", "file://" + page]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to start as root
    return subprocess.run(command, capture_output=True, text=True, timeout=120)


def pixels(attribute):
    return [tuple(float(v) for v in pair.split(",")) for pair in attribute.split()]


def check_page(chromium, tmp, name, widths):
    path = os.path.join(EXAMPLES, name + ".txt")
    made = subprocess.run([*PLOT, "--widths", widths, path], capture_output=True, text=True)
    check(made.returncode == 0 and made.stderr == "", f"{name}: status {made.returncode}, {made.stderr!r}")
    page = made.stdout
    outside = [u for u in re.findall(r"\w+://[^\s\"'<>]*", page) if u != "http://www.w3.org/2000/svg"]
    check(outside == [] and not re.search(r"\b(src|href)\s*=", page), f"{name}: the page refers to {outside}")
    driven = os.path.join(tmp, name + ".html")
    with open(driven, "w") as f:
        f.write(page.replace("</body>", DRIVE + "</body>"))
    run = chromium_dom(chromium, driven, os.path.join(tmp, "profile-" + name))
    found = re.search(r'<pre id="test-result">(.*?)</pre>', run.stdout, re.S)
    if not found:
        failures.append(f"{name}: no result from the page: status {run.returncode}, {run.stderr[-400:]!r}")
        return
    result = json.loads(html.unescape(found.group(1)))

    # The original line's scale, from its two points farthest apart east to west.
    original, drawn = point_file(path), pixels(result["original"])
    check(len(drawn) == len(original), f"{name}: {len(drawn)} of {len(original)} points drawn")
    left = min(range(len(original)), key=lambda i: original[i][0])
    right = max(range(len(original)), key=lambda i: original[i][0])
    top = max(range(len(original)), key=lambda i: original[i][1])
    scale = (drawn[right][0] - drawn[left][0]) / (original[right][0] - original[left][0])

    def where(p):
        return drawn[left][0] + (p[0] - original[left][0]) * scale, drawn[top][1] + (original[top][1] - p[1]) * scale

    for i, shown in enumerate(result["widths"]):
        width = shown["width"]
        kept = kavrin_keeps(KAVRIN, path, width)
        check(shown["count"] == str(len(kept)), f"{name} {width}: {shown['count']} shown, kavrin keeps {len(kept)}")
        line, dots = pixels(shown["line"]), pixels(shown["dots"])
        check(line == dots, f"{name} {width}: the dots are not the line's points")
        check(len(line) == len(kept), f"{name} {width}: {len(line)} points drawn, kavrin keeps {len(kept)}")
        for p, (px, py) in zip(kept, line):
            ex, ey = where(p)
            if abs(px - ex) > 0.02 or abs(py - ey) > 0.02:
                failures.append(f"{name} {width}: {p} drawn at ({px}, {py}), not ({ex:.2f}, {ey:.2f})")
                break
        check(shown["share"] == "%.1f%%" % (100 * len(kept) / len(original)), f"{name} {width}: share {shown['share']}")
        far = largest_distance(original, kept)
        check(shown["distance"] == "none dropped" if far is None else abs(float(shown["distance"]) - far) <= 5e-4 * far,
              f"{name} {width}: largest distance {shown['distance']}, computed {far}")
        check(float(shown["marker"]) == float(result["columns"][i]), f"{name} {width}: the mark stands at {shown['marker']}")
    texts = [w["width"] for w in result["widths"]]
    check(len(texts) > 1 and result["arrow"] == texts[1], f"{name}: the arrow key chose {result['arrow']}")
    check(result["click"] == texts[-1], f"{name}: a click on the last count chose {result['click']}")
    return texts


chromium = shutil.which("chromium")
if chromium is None:
    print("skipped: chromium is not installed (scripts/setup installs it)")
    sys.exit(77)
with tempfile.TemporaryDirectory() as tmp:
    probe = os.path.join(tmp, "probe.html")
    with open(probe, "w") as f:
        f.write("<body><script>document.body.textContent = 'ran';</script></body>")
    try:
        run = chromium_dom(chromium, probe, os.path.join(tmp, "profile-probe"))
        ran, why = "ran" in run.stdout, (run.stderr.strip().splitlines() or [f"status {run.returncode}"])[-1]
    except (OSError, subprocess.TimeoutExpired) as e:
        ran, why = False, str(e)
    if not ran:
        print(f"skipped: chromium cannot run here: {why}")
        sys.exit(77)
    texts = check_page(chromium, tmp, "track", "0.1..100x20")
    check(texts is None or len(texts) == 20, f"track: {texts}")
    texts = check_page(chromium, tmp, "contour", "-1,0.2,1,3,8")
    check(texts is None or texts == ["-1", "0.2", "1", "3", "8"], f"contour: {texts}")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
