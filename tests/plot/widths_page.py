#!/usr/bin/env python3
"""The page of widths in a real browser, headless Chromium, driven as a
person drives it (headless.py: the browser's own protocol on a pipe).

For every width the slider gives, the count shown and the points drawn (the
reduced line and its dots) must be the point lines kavrin writes for that
width, run here on the same file, each drawn on the original line's point
it was kept from; the share and the largest distance shown follow from
kavrin's output, and the point marked as the farthest is a dropped point of
that distance, between the ends of its marked piece; the mark on the plot of
counts moves to that width and the width is written at it.

Then, in windows of 1280 x 900 and 1920 x 1080: the page does not scroll,
the map, the controls, the figures and the plot of counts are all in view,
and the line fits the map. In a small window the page scrolls and the
slider stays in view. The wheel zooms about the pointer, a drag and Shift
with the arrow keys move the line, + and - zoom, 0 and the reset button
bring the whole line back, the lines stay drawn in the window's pixels and
the scale bar follows the zoom; the show button and F bring the farthest
point to the middle of the map. A typed width and an edited address choose
the nearest width of the list; the arrow keys and a click on the plot
choose widths; a dark scheme is dark; the kavrin command the page gives
runs in a shell for a file name with a blank and a quote. The page refers
to nothing outside itself. Screenshots go to widths-page-shots/ in the
working folder, for a person to look at; nothing here compares pixels.
Usage: widths_page.py <kavrin> <kavrin-plot> <examples folder>
Exits 77 (skipped), saying why, where Chromium is missing or cannot run.
"""
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from headless import Browser, BrowserError
from plot_files import command, dropped_distances, kavrin_keeps, kept_places, point_file, reduced_file

KAVRIN, PLOT, EXAMPLES = command(sys.argv[1]), command(sys.argv[2]), sys.argv[3]
SHOTS = os.path.abspath("widths-page-shots")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


# Every width in turn through the slider, and what the page then shows.
EVERY_WIDTH = """(() => {
  const get = id => document.getElementById(id);
  const slider = get('slider');
  const centre = id => { const b = get(id).getBBox(); return [b.x + b.width / 2, b.y + b.height / 2]; };
  const ends = id => ['x1', 'y1', 'x2', 'y2'].map(a => Number(get(id).getAttribute(a)));
  const result = {
    original: get('original').getAttribute('points'),
    columns: [...document.querySelectorAll('#counts .count')].map(dot => Number(dot.getAttribute('cx'))),
    widths: [],
  };
  for (let i = 0; i <= Number(slider.max); i++) {
    slider.value = i;
    slider.dispatchEvent(new Event('input'));
    const far = get('far-marks').style.display !== 'none';
    result.widths.push({
      width: get('width-box').value, count: get('count').textContent, share: get('share').textContent,
      distance: get('distance').textContent, line: get('reduced').getAttribute('points'),
      dots: get('kept').getAttribute('d'), marker: Number(get('count-marker').getAttribute('x1')),
      label: get('count-label').textContent, labelX: Number(get('count-label').getAttribute('x')),
      far: far ? {ring: centre('far'), piece: ends('piece'), reach: ends('reach')} : null,
      start: centre('start'), end: centre('end'), command: get('command').textContent, address: location.hash,
    });
  }
  return result;
})()"""


def pixels(attribute):
    return [tuple(float(v) for v in pair.split(",")) for pair in attribute.split()]


def dots(path):
    return [(float(x), float(y)) for x, y in re.findall(r"M([-\d.]+),([-\d.]+)h0", path)]


def near(a, b, within=0.011):
    return abs(a[0] - b[0]) <= within and abs(a[1] - b[1]) <= within


def make_page(tmp, path, widths, name=None):
    made = subprocess.run([*PLOT, "--widths", widths, os.path.basename(path)], capture_output=True, text=True,
                          cwd=os.path.dirname(path))
    check(made.returncode == 0 and made.stderr == "", f"{path}: status {made.returncode}, {made.stderr!r}")
    page = made.stdout
    outside = [u for u in re.findall(r"\w+://[^\s\"'<>]*", page) if u != "http://www.w3.org/2000/svg"]
    check(outside == [] and not re.search(r"\b(src|href)\s*=", page), f"{path}: the page refers to {outside}")
    saved = os.path.join(tmp, (name or os.path.basename(path)) + ".html")
    with open(saved, "w") as f:
        f.write(page)
    return "file://" + saved


def check_every_width(browser, tmp, name, widths):
    """The figures and the drawing of every width against kavrin's own output."""
    path = os.path.join(EXAMPLES, name + ".txt")
    page = browser.open(make_page(tmp, path, widths), 1280, 900)
    result = page.evaluate(EVERY_WIDTH)
    original, drawn = point_file(path), pixels(result["original"])
    check(len(drawn) == len(original), f"{name}: {len(drawn)} of {len(original)} points drawn")
    if len(drawn) != len(original):
        return None
    # One scale for both axes, north up: from the points farthest apart.
    left = min(range(len(original)), key=lambda i: original[i][0])
    right = max(range(len(original)), key=lambda i: original[i][0])
    top = max(range(len(original)), key=lambda i: original[i][1])
    scale = (drawn[right][0] - drawn[left][0]) / (original[right][0] - original[left][0])
    for (x, y), (px, py) in zip(original, drawn):
        ex = drawn[left][0] + (x - original[left][0]) * scale
        ey = drawn[top][1] + (original[top][1] - y) * scale
        if abs(px - ex) > 0.02 or abs(py - ey) > 0.02:
            failures.append(f"{name}: ({x}, {y}) drawn at ({px}, {py}), not ({ex:.2f}, {ey:.2f})")
            break

    for i, shown in enumerate(result["widths"]):
        width = shown["width"]
        kept = kavrin_keeps(KAVRIN, path, width)
        places = kept_places(original, kept)
        check(shown["count"] == str(len(kept)), f"{name} {width}: {shown['count']} shown, kavrin keeps {len(kept)}")
        line = pixels(shown["line"])
        check(line == dots(shown["dots"]), f"{name} {width}: the dots are not the line's points")
        check(len(line) == len(kept) and all(near(p, drawn[k]) for p, k in zip(line, places)),
              f"{name} {width}: the reduced line is not drawn on the points kavrin keeps")
        check(shown["share"] == "%.1f%%" % (100 * len(kept) / len(original)), f"{name} {width}: share {shown['share']}")
        distances = dropped_distances(original, kept)
        far = max(distances.values(), default=None)
        check(shown["distance"] == "none dropped" if far is None else abs(float(shown["distance"]) - far) <= 5e-4 * far,
              f"{name} {width}: largest distance {shown['distance']}, computed {far}")
        check((shown["far"] is None) == (far is None), f"{name} {width}: the farthest point marked: {shown['far']}")
        if far is not None and shown["far"]:
            marked = [k for k in distances if near(shown["far"]["ring"], drawn[k])]
            check(marked and distances[marked[0]] >= far * (1 - 5e-4),
                  f"{name} {width}: the point marked farthest is {marked}, not one {far} from its piece")
            if marked:
                a = max(k for k in places if k < marked[0])
                b = min(k for k in places if k > marked[0])
                piece = shown["far"]["piece"]
                check(near(piece[:2], drawn[a]) and near(piece[2:], drawn[b]),
                      f"{name} {width}: the piece marked is not from point {a} to point {b}")
                reach = shown["far"]["reach"]
                check(near(reach[:2], drawn[marked[0]]) and
                      abs(math.dist(reach[:2], reach[2:]) - distances[marked[0]] * scale) <= 0.02 + 5e-4 * far * scale,
                      f"{name} {width}: the reach to the piece is {reach}")
        check(shown["marker"] == result["columns"][i], f"{name} {width}: the mark stands at {shown['marker']}")
        check(shown["label"] == width and abs(shown["labelX"] - shown["marker"]) <= 4,
              f"{name} {width}: the plot writes {shown['label']!r} at {shown['labelX']}")
        check(near(shown["start"], drawn[0]) and near(shown["end"], drawn[-1]),
              f"{name} {width}: the start and end marks stand at {shown['start']}, {shown['end']}")
        check(shown["command"] == f"kavrin {name}.txt out.txt {width}", f"{name} {width}: command {shown['command']!r}")
        check(shown["address"] == "#w=" + width, f"{name} {width}: the address ends in {shown['address']}")
    texts = [w["width"] for w in result["widths"]]

    # The arrow key and a click on the last count, as a person gives them.
    page.evaluate("document.getElementById('slider').value = 0;"
                  "document.getElementById('slider').dispatchEvent(new Event('input'));"
                  "document.activeElement.blur()")
    page.key("ArrowRight")
    arrow = page.evaluate("document.getElementById('width-box').value")
    check(len(texts) > 1 and arrow == texts[1], f"{name}: the arrow key chose {arrow}")
    x, y = page.evaluate("(() => { const dots = document.querySelectorAll('#counts .count');"
                         "const b = dots[dots.length - 1].getBoundingClientRect();"
                         "return [b.left + b.width / 2, b.top + b.height / 2]; })()")
    page.click(x, y)
    clicked = page.evaluate("document.getElementById('width-box').value")
    check(clicked == texts[-1], f"{name}: a click on the last count chose {clicked}")
    return texts


LAYOUT = """(() => {
  const box = el => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
  const ids = ['picture', 'counts', 'slider', 'width-box', 'count', 'share', 'distance', 'to-farthest',
               'zoom-in', 'zoom-out', 'zoom-reset', 'command'];
  const line = document.getElementById('original').getBBox();
  return {
    view: [innerWidth, innerHeight],
    page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
    boxes: Object.fromEntries(ids.map(id => [id, box(document.getElementById(id))])),
    line: [line.x, line.y, line.width, line.height],
  };
})()"""


def check_layout(page, what):
    """Nothing below the fold, everything in view, the line fitted to the map."""
    got = page.evaluate(LAYOUT)
    (w, h), (pw, ph) = got["view"], got["page"]
    check(pw <= w and ph <= h, f"{what}: the page is {pw} x {ph}, more than its window")
    for id, (left, top, right, bottom) in got["boxes"].items():
        check(0 <= left < right <= w and 0 <= top < bottom <= h, f"{what}: #{id} at {got['boxes'][id]} is not in view")
    left, top, right, bottom = got["boxes"]["picture"]
    mw, mh = right - left, bottom - top
    check(mw * mh >= 0.45 * w * h, f"{what}: the map is {mw:.0f} x {mh:.0f}, small for its window")
    x, y, lw, lh = got["line"]
    check(x >= 0 and y >= 0 and x + lw <= mw and y + lh <= mh, f"{what}: the line {got['line']} leaves the map")
    check(abs(lw - (mw - 48)) < 1 or abs(lh - (mh - 48)) < 1, f"{what}: the line {lw:.1f} x {lh:.1f} does not fit "
          f"the map {mw:.0f} x {mh:.0f}")
    return mw, mh


VIEW = """(() => {
  const get = id => document.getElementById(id);
  const r = get('picture').getBoundingClientRect();
  const ctm = get('original').getScreenCTM();
  return {
    points: get('original').getAttribute('points'), map: [r.left, r.top, r.width, r.height],
    ctm: [ctm.a, ctm.b, ctm.c, ctm.d], bar: get('scale-bar').getAttribute('d'),
    scale: Number(get('scale-label').textContent), width: get('width-box').value,
    stroke: getComputedStyle(get('original')).strokeWidth, dot: getComputedStyle(get('kept')).strokeWidth,
  };
})()"""


class View:
    """What the map draws, in the window's pixels."""

    def __init__(self, page):
        got = page.evaluate(VIEW)
        self.__dict__.update(got)
        self.drawn = pixels(got["points"])
        self.left, self.top, self.w, self.h = got["map"]

    def on_screen(self, i):
        return self.left + self.drawn[i][0], self.top + self.drawn[i][1]

    def span(self):
        return math.dist(self.drawn[0], self.drawn[-1])

    def bar_length(self):
        xs = [float(v) for v in re.findall(r"[MH]([-\d.e]+)", self.bar)]
        return max(xs) - min(xs)


def check_zoom(page, original):
    home = View(page)
    m = len(home.drawn) // 3
    # The browser takes a pointer's place in whole pixels.
    x, y = (math.floor(v) for v in home.on_screen(m))
    units = home.span() / math.dist(original[0], original[-1])  # pixels per unit of the data

    def expect(view, at, what):
        check(near(view.on_screen(m), at, 0.02), f"{what}: the point is at {view.on_screen(m)}, not {at}")

    page.wheel(x, y, -500)  # exp(1): a zoom of e about the pointer
    zoomed = View(page)
    check(abs(zoomed.span() / home.span() - math.e) < 1e-4, f"the wheel zoomed {zoomed.span() / home.span()}, not e")
    at = tuple(c + (p - c) * math.e for p, c in zip(home.on_screen(m), (x, y)))
    expect(zoomed, at, "zoomed about the pointer")
    check(zoomed.ctm == [1, 0, 0, 1] and zoomed.stroke == home.stroke == "1px" and zoomed.dot == home.dot == "9px",
          f"zoomed, the lines are scaled: {zoomed.ctm}, {zoomed.stroke}, {zoomed.dot}")
    check(zoomed.bar_length() <= 160 and abs(zoomed.bar_length() - zoomed.scale * units * math.e) < 0.05,
          f"the scale bar of {zoomed.scale} is {zoomed.bar_length():.2f} px long at {units * math.e:.4f} px a unit")

    page.drag((x, y), (x + 100, y + 60))
    dragged = View(page)
    at = (at[0] + 100, at[1] + 60)
    expect(dragged, at, "dragged by (100, 60)")
    page.key("ArrowLeft", shift=True)
    moved = View(page)
    expect(moved, (at[0] + 80, at[1]), "Shift and the left arrow")
    check(moved.width == home.width, f"Shift and the left arrow chose the width {moved.width}")

    page.key("+")
    plus = View(page)
    check(abs(plus.span() / moved.span() - 1.5) < 1e-3, f"+ zoomed {plus.span() / moved.span()}")
    page.key("-")
    check(abs(View(page).span() / moved.span() - 1) < 1e-3, "- did not undo +")
    page.key("0")
    check(View(page).points == home.points, "0 did not bring back the whole line")

    page.wheel(x, y, -100000)
    deepest = View(page)
    check(abs(deepest.span() / home.span() / 1e5 - 1) < 1e-4 and "NaN" not in deepest.points,
          f"the deepest zoom is {deepest.span() / home.span()}")
    left, top, right, bottom = page.evaluate(
        "(() => { const r = document.getElementById('zoom-reset').getBoundingClientRect();"
        "return [r.left, r.top, r.right, r.bottom]; })()")
    page.click((left + right) / 2, (top + bottom) / 2)
    check(View(page).points == home.points, "the reset button did not bring back the whole line")


FARTHEST = """(() => {
  const get = id => document.getElementById(id);
  const r = get('picture').getBoundingClientRect();
  const b = get('far').getBBox();
  const reach = ['x1', 'y1', 'x2', 'y2'].map(a => Number(get('reach').getAttribute(a)));
  return {map: [r.width, r.height], ring: [b.x + b.width / 2, b.y + b.height / 2], reach};
})()"""


def check_farthest(page, how):
    """The farthest point and its reach in the middle, the reach a quarter of the map long."""
    got = page.evaluate(FARTHEST)
    (w, h), (x1, y1, x2, y2) = got["map"], got["reach"]
    middle = ((x1 + x2) / 2, (y1 + y2) / 2)
    check(near(middle, (w / 2, h / 2), 0.5) and near(got["ring"], (x1, y1), 0.011),
          f"{how}: the farthest point stands at {got['ring']}, its reach's middle at {middle}, in a map {w} x {h}")
    check(abs(math.dist((x1, y1), (x2, y2)) - min(w, h) / 4) < 0.5,
          f"{how}: the reach is {math.dist((x1, y1), (x2, y2)):.1f} px long in a map {w} x {h}")


def width_shown(page):
    return page.evaluate("[document.getElementById('width-box').value, document.getElementById('width-note').textContent]")


def check_choosing(page, texts):
    """A typed width, and an edited address, choose the nearest of the list."""
    values = [float(t) for t in texts]

    def nearest(v):
        if v > 0 and any(w > 0 for w in values):
            return min((w for w in values if w > 0), key=lambda w: abs(math.log(w / v)))
        return min(values, key=lambda w: abs(w - v))

    def text_of(value):
        return texts[values.index(value)]

    box = page.evaluate("(() => { const r = document.getElementById('width-box').getBoundingClientRect();"
                        "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    for typed in ("7", "2", "0.25", "-5", texts[1], " 8 ", "abc"):
        before = width_shown(page)[0]
        page.click(*box)
        page.evaluate("document.getElementById('width-box').select()")
        page.type(typed)
        page.key("Enter")
        shown, note = width_shown(page)
        if typed == "abc":
            check(shown == before and note == "not a number", f"typed {typed!r}: {shown!r}, {note!r}")
            continue
        want = text_of(nearest(float(typed)))
        exact = float(typed) == float(want)
        check(shown == want and note == ("" if exact else f"nearest in the list to {typed.strip()}"),
              f"typed {typed!r}: {shown!r} ({note!r}), not {want!r}")
    page.evaluate("document.activeElement.blur()")

    for asked in ("8", "7", "2", "0.25", "-5", "1e0", texts[0]):
        # As a person edits it: from another address, so that it changes.
        page.evaluate("new Promise(done => { history.replaceState(null, '', '#');"
                      "addEventListener('hashchange', () => setTimeout(done), {once: true});"
                      f"location.hash = '#w={asked}'; }})")
        shown, note = width_shown(page)
        want = text_of(nearest(float(asked)))
        address = page.evaluate("location.hash")
        check(shown == want and address == "#w=" + want and note == ("" if float(asked) == float(want) else
                                                                      f"nearest in the list to {asked}"),
              f"address #w={asked}: {shown!r} ({note!r}) and {address}, not {want!r}")


def check_command_in_a_shell(browser, tmp):
    """The page's command for a name with a blank and a quote runs as shown."""
    folder = os.path.join(tmp, "quoted")
    os.mkdir(folder)
    name = "my track's copy.txt"
    shutil.copy(os.path.join(EXAMPLES, "track.txt"), os.path.join(folder, name))
    page = browser.open(make_page(tmp, os.path.join(folder, name), "1,5,20", "quoted"), 1280, 900)
    shown = page.evaluate("document.getElementById('command').textContent")
    count = page.evaluate("document.getElementById('count').textContent")
    check(shown == "kavrin 'my track'\\''s copy.txt' out.txt 5", f"the command is {shown!r}")
    if not shown.startswith("kavrin "):
        return
    line = " ".join(shlex.quote(part) for part in KAVRIN) + shown[len("kavrin"):]
    run = subprocess.run(["sh", "-c", line], cwd=folder, capture_output=True, start_new_session=True)
    out = os.path.join(folder, "out.txt")
    got = len(reduced_file(out)) if os.path.exists(out) else None
    check(run.returncode == 0 and str(got) == count, f"{line!r} in a shell: status {run.returncode}, {got} points "
          f"kept, the page says {count}")


def check_colours(page, dark):
    def luminance(colour):
        r, g, b = (int(v) / 255 for v in re.findall(r"\d+", colour)[:3])
        return 0.2126 * r + 0.7152 * g + 0.0722 * b

    got = page.evaluate("[getComputedStyle(document.body).backgroundColor, getComputedStyle(document.body).color,"
                        "getComputedStyle(document.getElementById('original')).stroke,"
                        "getComputedStyle(document.querySelector('.map')).backgroundColor]")
    background, ink, line, map_ = (luminance(c) for c in got)
    want = (background < 0.15 and map_ < 0.15 and ink > 0.7 and line > 0.7) if dark else \
        (background > 0.9 and map_ > 0.9 and ink < 0.3 and line < 0.3)
    check(want, f"{'dark' if dark else 'light'} scheme: page, text, line, map are {got}")


def check_small_window(browser, url):
    """In a window too small for it the page scrolls, and the slider stays in view above the plot of counts."""
    page = browser.open(url, 800, 600)
    got = page.evaluate("(() => { document.getElementById('counts').scrollIntoView({block: 'end'});"
                        "const s = document.getElementById('slider').getBoundingClientRect();"
                        "const c = document.getElementById('counts').getBoundingClientRect();"
                        "return [scrollY, s.top, s.bottom, c.top, c.bottom, innerHeight]; })()")
    scrolled, top, bottom, countsTop, countsBottom, h = got
    check(scrolled > 0 and 0 <= top < bottom < countsTop < countsBottom <= h,
          f"800 x 600, scrolled to the plot of counts: scrolled {scrolled}, the slider from {top} to {bottom}, "
          f"the plot from {countsTop} to {countsBottom}, in {h}")
    page.screenshot(os.path.join(SHOTS, "track-800x600-scrolled.png"))


def run_all(browser, tmp):
    texts = check_every_width(browser, tmp, "track", "0.1..100x20")
    check(texts is not None and len(texts) == 20, f"track: {texts}")
    contour = check_every_width(browser, tmp, "contour", "-1,0.2,1,3,8")
    check(contour == ["-1", "0.2", "1", "3", "8"], f"contour: {contour}")

    track = os.path.join(EXAMPLES, "track.txt")
    url = make_page(tmp, track, "0.1..100x20")
    sizes = {}
    for w, h in ((1280, 900), (1920, 1080)):
        page = browser.open(url + "#w=5.46", w, h)
        sizes[w] = check_layout(page, f"{w} x {h}")
        check_colours(page, dark=False)
        page.screenshot(os.path.join(SHOTS, f"track-{w}x{h}.png"))
    check(sizes[1920][0] > sizes[1280][0] and sizes[1920][1] > sizes[1280][1], f"the map does not grow: {sizes}")
    page = browser.open(url + "#w=5.46", 1280, 900, dark=True)
    check_layout(page, "1280 x 900, dark")
    check_colours(page, dark=True)
    page.screenshot(os.path.join(SHOTS, "track-1280x900-dark.png"))

    page = browser.open(url, 1280, 900)
    check(texts and width_shown(page)[0] == texts[(len(texts) - 1) // 2],
          f"without an address the page opens at {width_shown(page)[0]}, not the middle")
    check_zoom(page, point_file(track))
    page.screenshot(os.path.join(SHOTS, "track-zoom-reset.png"))
    page = browser.open(url + "#w=0.1", 1280, 900)
    box = page.evaluate("(() => { const r = document.getElementById('to-farthest').getBoundingClientRect();"
                        "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
    page.click(*box)
    check_farthest(page, "the show button")
    page.screenshot(os.path.join(SHOTS, "track-0.1-farthest.png"))
    page.key("0")
    page.key("F")
    check_farthest(page, "F")

    contourUrl = make_page(tmp, os.path.join(EXAMPLES, "contour.txt"), "-1,0.2,1,3,8")
    page = browser.open(contourUrl + "#w=2.5", 1280, 900)
    check(width_shown(page)[0] == "3", f"opened at #w=2.5: {width_shown(page)[0]}, not 3")
    check_choosing(page, contour)
    page.screenshot(os.path.join(SHOTS, "contour-1280x900.png"))

    check_command_in_a_shell(browser, tmp)
    check_small_window(browser, url)

    # One point: nothing kept, the point alone in the middle of the map.
    lone = os.path.join(tmp, "lone.txt")
    with open(lone, "w") as f:
        f.write("3 4 0\n")
    page = browser.open(make_page(tmp, lone, "1,2"), 1280, 900)
    got = page.evaluate("(() => { const r = document.getElementById('picture').getBoundingClientRect();"
                        "const b = document.getElementById('lone').getBBox();"
                        "return [document.getElementById('count').textContent, b.x + b.width / 2 - r.width / 2,"
                        "b.y + b.height / 2 - r.height / 2, getComputedStyle(document.getElementById('lone')).display]; })()")
    check(got[0] == "0" and abs(got[1]) < 0.01 and abs(got[2]) < 0.01 and got[3] != "none",
          f"one point: {got[0]} kept, the point {got[1:3]} from the middle of the map, display {got[3]}")

    # A thousand widths, fewer once rounded: the slider reaches them all.
    page = browser.open(make_page(tmp, track, "0.1..100x1000", "track-1000"), 1280, 900)
    last = page.evaluate("(() => { const s = document.getElementById('slider'); s.value = s.max;"
                         "s.dispatchEvent(new Event('input'));"
                         "return [Number(s.max) + 1, document.querySelectorAll('#counts .count').length,"
                         "document.getElementById('width-box').value, document.getElementById('count').textContent]; })()")
    check(last[0] == last[1] > 900 and last[2:] == ["100", str(len(kavrin_keeps(KAVRIN, track, "100")))],
          f"1000 widths: the slider reaches {last[0]} of {last[1]} widths, the last {last[2]} keeping {last[3]}")


def main():
    chromium = shutil.which("chromium")
    if chromium is None:
        print("skipped: chromium is not installed (scripts/setup installs it)")
        return 77
    os.makedirs(SHOTS, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        try:
            browser = Browser(chromium, os.path.join(tmp, "profile"))
            probe = browser.open("data:text/html,<body>ran</body>", 200, 100)
            ran = probe.evaluate("document.body.textContent") == "ran"
        except (OSError, BrowserError) as e:
            print(f"skipped: chromium cannot run here: {e}")
            return 77
        with browser:
            if not ran:
                print("skipped: chromium runs no page here")
                return 77
            run_all(browser, tmp)
            for error in browser.errors():
                failures.append(f"the page's script failed: {error.get('text')} "
                                f"{error.get('exception', {}).get('description', '')[:300]}")
    for f in failures:
        print("FAILED:", f)
    print(f"screenshots in {SHOTS}")
    return 1 if failures else 0


sys.exit(main())
