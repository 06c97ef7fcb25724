/*
 * Builds the page as one string: style sheet, controls, map, counts plot, data and script.
 * WidthPage works out a column for each width once and gives the columns to both CountsPlot and
 * PageData, so that the dots drawn here and the marker moved by the script stand at the same
 * places. The map's shapes are written empty; the script fills them from the data for the chosen
 * width and the zoom of the moment. A width is known by its index in the sorted reductions, which
 * the slider, the dots and the data share. Ids and class names tie markup, style and script
 * together, so a rename has to reach all three.
 */
#include "plot/width_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "plot/svg_picture.h"

namespace kavrin::plot {

namespace {

// The small plot of points kept against width, in its own units; the page
// scales it to the width of its column.
constexpr double CountsWidth = 360;
constexpr double CountsHeight = 214;
constexpr double CountsAxis = 52;      // the axis of counts
// It has to differ from every column of the log axis, because CountsPlot tells a negative width by
// comparing its column with this constant. The log columns begin at 84, so 64 cannot be one of
// them.
constexpr double NegativeColumn = 64;  // where negative widths stand, off the log axis
constexpr double CountsLeft = 84;      // the log axis of widths begins here
// The log axis is 340 - 84 = 256 units long; the last 20 units of the plot stay free for the dots
// and the marker.
constexpr double CountsRight = 340;
constexpr double CountsTop = 24;       // the chosen width is written above it
// Below it come two rows of text, the widths at 174 + 18 = 192 and the axis title at 174 + 34 =
// 208, both inside the height of 214. Moving the bottom or the rows means checking that sum again.
constexpr double CountsBottom = 174;

// The format needs the L modifier, since the value is passed as long double; a plain %g would read
// the wrong type. The text goes straight into the page's data, so the C locale in force has to
// write a decimal point and not a comma.
void AppendNumber(std::string& to, long double v, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  to += text;
}

void AppendCount(std::string& to, std::size_t n) {
  // The longest 64-bit count has 20 digits, so 24 characters leave room and the error code of
  // to_chars needs no look.
  char text[24];
  // to_chars writes no closing zero, so the text is appended as the range from its first character
  // to the end pointer it returns.
  to.append(text, std::to_chars(text, text + sizeof text, n).ptr);
}

// A JSON string that may stand inside a script element: no "</script>".
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // Unsigned, so that a byte above 127 does not turn negative and pass for a control character;
    // the bytes of UTF-8 text go through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (u < 32 || c == '<' || c == '>' || c == '&') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// Positive widths on a log scale across the plot; negative ones, which have
// no logarithm, in a column of their own at its left.
std::vector<double> CountColumns(const std::vector<Reduction>& reductions) {
  // The first pass gathers the logarithms of the positive widths to find the ends of the axis; the
  // second gives each width its column. The result has one column for each reduction, in the same
  // order, as the callers index both with the same number.
  std::vector<double> logs;
  for (const Reduction& r : reductions) {
    const double w = static_cast<double>(LoadStored(r.width.stored));
    if (w > 0) logs.push_back(std::log10(w));
  }
  // Because the reductions are sorted by width, the first and last logarithms are the least and
  // the greatest. An unsorted list would put dots outside the plot. With no positive width the
  // pair is 0 and 0, and is not used to place anything.
  const auto [low, high] = logs.empty() ? std::pair{0.0, 0.0} : std::pair{logs.front(), logs.back()};  // sorted
  std::vector<double> columns;
  for (const Reduction& r : reductions) {
    const double w = static_cast<double>(LoadStored(r.width.stored));
    if (w < 0) {
      columns.push_back(NegativeColumn);
    } else if (high == low) {
      // A single place on the axis would make the scale below divide by zero, so the width goes to
      // the middle, (84 + 340) / 2 = 212.
      columns.push_back((CountsLeft + CountsRight) / 2);
    } else {
      // Widths 1, 10 and 100 have logarithms 0, 1 and 2, so they stand at 84, 84 + 0.5 * 256 = 212
      // and 340. The logarithm needs a width above zero; CheckedWidth refuses a width that is
      // stored as zero.
      columns.push_back(CountsLeft + (std::log10(w) - low) / (high - low) * (CountsRight - CountsLeft));
    }
  }
  return columns;
}

// Draws the fixed part of the plot: axes, labels, trend line and dots. The marker and its label
// are left without a horizontal place, for the script to set from the chosen width's column. There
// has to be at least one reduction, as the first label reads columns[0], and `read` must not be
// zero, as the rows divide by it.
std::string CountsPlot(const std::vector<Reduction>& reductions, const std::vector<double>& columns,
                       std::size_t read) {
  const auto row = [read](std::size_t kept) {
    // SVG counts downwards, so a larger count gives a smaller y. With 50 of 200 points kept the
    // dot is at 174 - 0.25 * 150 = 136.5; all points kept reaches 24, none stays at 174.
    return CountsBottom - static_cast<double>(kept) / static_cast<double>(read) * (CountsBottom - CountsTop);
  };
  const std::string w = PixelText(CountsWidth), h = PixelText(CountsHeight);
  // The viewBox fixes the plot's units whatever size the browser gives it. The script reads its
  // width back to turn the place of a click into a column and to choose the side of the marker's
  // label.
  std::string svg = "<svg id=\"counts\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h +
                    "\" role=\"img\" aria-label=\"points kept against width\">\n";
  // One path for both axes: down the axis of counts from top to bottom, then right along the axis
  // of widths.
  svg += "<path class=\"axis\" d=\"M" + PixelText(CountsAxis) + " " + PixelText(CountsTop) + "V" +
         PixelText(CountsBottom) + "H" + PixelText(CountsRight) + "\"/>\n";
  // The largest count on the axis is the number of points read, not the largest number kept, so
  // heights can be read as shares of the file. The 4 units added to y bring the baseline down, so
  // that the digits stand about level with the end of the axis.
  svg += "<text x=\"" + PixelText(CountsAxis - 4) + "\" y=\"" + PixelText(CountsTop + 4) +
         "\" text-anchor=\"end\">" + std::to_string(read) + "</text>\n";
  svg += "<text x=\"" + PixelText(CountsAxis - 4) + "\" y=\"" + PixelText(CountsBottom + 4) +
         "\" text-anchor=\"end\">0</text>\n";
  // A label shows the width's text as it was given, not a number formatted anew, so it is escaped
  // before it goes into the markup.
  const auto label = [&](std::size_t i, const char* anchor) {
    return "<text x=\"" + PixelText(columns[i]) + "\" y=\"" + PixelText(CountsBottom + 18) + "\" text-anchor=\"" +
           anchor + "\">" + EscapeText(reductions[i].width.text) + "</text>\n";
  };
  // In the narrow column of negative widths the label is centred under its dot; on the log axis it
  // begins at the dot and runs to the right, away from that column.
  svg += label(0, columns[0] == NegativeColumn ? "middle" : "start");
  // With one reduction the first and the last are the same width, and a second label would be
  // written over the first.
  if (reductions.size() > 1) svg += label(reductions.size() - 1, "end");
  svg += "<text x=\"" + PixelText(CountsRight) + "\" y=\"" + PixelText(CountsBottom + 34) +
         "\" text-anchor=\"end\">width</text>\n";
  std::string line;
  for (std::size_t i = 0; i < reductions.size(); ++i) {
    // The trend line joins the positive widths only: the step from the negative column to the log
    // axis has no scale. If all widths are negative the list of points stays empty and no line is
    // drawn.
    if (columns[i] == NegativeColumn) continue;
    line += (line.empty() ? "" : " ") + PixelText(columns[i]) + "," + PixelText(row(reductions[i].kept.size()));
  }
  svg += "<polyline class=\"trend\" points=\"" + line + "\"/>\n";
  // It has y1 and y2 but no x1 or x2; the script's show() sets both to the column of the chosen
  // width, so the marker stays upright.
  svg += "<line id=\"count-marker\" y1=\"" + PixelText(CountsTop) + "\" y2=\"" + PixelText(CountsBottom) + "\"/>\n";
  svg += "<text id=\"count-label\" y=\"" + PixelText(CountsTop - 8) + "\"></text>\n";
  // In the order of the widths: the page finds a width's dot by its place.
  for (std::size_t i = 0; i < reductions.size(); ++i) {
    // The radius 3.5 stands in the script too: show() enlarges the chosen dot to 6 and puts 3.5
    // back on the one it leaves. A change here has to be made there.
    svg += "<circle class=\"count\" cx=\"" + PixelText(columns[i]) + "\" cy=\"" +
           PixelText(row(reductions[i].kept.size())) + "\" r=\"3.5\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

// The page's data: the original line as offsets from the west and north
// edges of its extent (so that survey coordinates keep their decimals, and
// the page can draw it at any zoom), and for each width its figures and the
// places of its kept points, each as the step from the one before (the
// first from 0): small numbers, which keep a page of 1000 widths small.
std::string PageData(const std::vector<PlotPoint>& original, const std::vector<Reduction>& reductions,
                     const std::vector<double>& columns) {
  // Reads original[0] before the loop, so the file must have at least one point. Starting from a
  // real point and not from zero keeps the extent tight around coordinates far from the origin.
  long double minX = original[0].x, maxX = minX, minY = original[0].y, maxY = minY;
  for (const PlotPoint& p : original) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  std::string json = "{\"read\":" + std::to_string(original.size()) + ",\"extent\":[";
  // The extent is width and height, not two corners, because the points below are already measured
  // from its west and north edges. For a single point both are 0, which the script's fitted()
  // takes as a case of its own.
  AppendNumber(json, maxX - minX, "%.10Lg");
  json += ',';
  AppendNumber(json, maxY - minY, "%.10Lg");
  json += "],\n\"points\":[";
  for (std::size_t i = 0; i < original.size(); ++i) {
    if (i > 0) json += ',';
    // Ten digits: at the deepest zoom still well below a pixel.
    AppendNumber(json, original[i].x - minX, "%.10Lg");
    // The points are one flat list x0, y0, x1, y1 and so on; the script reads point i at 2 * i and
    // 2 * i + 1 and takes half the length as the number of points.
    json += ',';
    // Measured down from the north edge, as y grows downwards in SVG. With y from 100 to 130, the
    // point at 130 gets 0 and the one at 100 gets 30, so the script needs no further flip.
    AppendNumber(json, maxY - original[i].y, "%.10Lg");
  }
  json += "],\n\"widths\":[\n";
  for (std::size_t i = 0; i < reductions.size(); ++i) {
    const Reduction& r = reductions[i];
    json += "{\"text\":" + JsonString(r.width.text);
    // The quoted form is written only where it differs from the text; for the others the script
    // falls back to the text itself. That saves a second string for each plain number in a long
    // list.
    if (const std::string word = ShellWord(r.width.text); word != r.width.text) json += ",\"word\":" + JsonString(word);
    json += ",\"value\":";
    // Seventeen digits are enough for the script's double to get the value of a double back
    // exactly. The value serves for finding the width nearest to a typed one, while the text is
    // what the page shows.
    AppendNumber(json, LoadStoredAs<long double>(r.width.stored), "%.17Lg");
    // The script shows share and distance as they are and takes a distance of exactly "-" to mean
    // that no point was dropped: it then writes "none dropped" and disables the button.
    // DistanceText has to keep that sign.
    json += ",\"share\":" + JsonString(ShareText(r.kept.size(), original.size())) +
            ",\"distance\":" + JsonString(DistanceText(r.farthest)) + ",\"column\":" + PixelText(columns[i]);
    // The member is left out when there is no farthest point; the script tests for undefined,
    // since 0 would be read as an index.
    if (r.farthest) {
      json += ",\"farthest\":";
      AppendCount(json, r.farthest->index);
    }
    json += ",\"kept\":[";
    // Kept places 0, 3, 7 and 8 are written as 0, 3, 4 and 1, and the script adds them up again.
    // The places must not decrease: the difference is unsigned and would wrap round to a huge
    // number.
    std::size_t before = 0;
    for (std::size_t k = 0; k < r.where.size(); ++k) {
      if (k > 0) json += ',';
      AppendCount(json, r.where[k] - before);
      before = r.where[k];
    }
    // JSON allows no comma after the last entry of a list, so the last width closes without one.
    json += i + 1 < reductions.size() ? "]},\n" : "]}\n";
  }
  return json + "]}";
}

// The light scheme's colours are the picture's; the dark one keeps their hues.
std::string Style() {
  // The raw text is cut open where the three colours shared with the picture go in, and the first
  // piece is made a std::string so that + joins text. Shapes in the markup carry only classes;
  // their colours come from the variables set here, so the dark scheme needs to replace the
  // variables and nothing else.
  return std::string(R"css(:root {
  color-scheme: light dark;
  --bg: #ffffff; --ink: #1c2838; --muted: #5b6675; --rule: #d0d4da; --map: #ffffff; --panel: #f4f6f8;
  --reduced: )css") + ReducedColour + "; --original: " + OriginalColour + "; --start: " + StartColour + R"css(;
  --end: #2c62d4; --far: #c51b7d;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #14181e; --ink: #e2e7ed; --muted: #9aa5b3; --rule: #3a434e; --map: #0e1116; --panel: #1b2028;
    --reduced: #e8892c; --original: #e2e7ed; --start: #3fcf7c; --end: #6f9cff; --far: #ff62c0;
  }
}
* { box-sizing: border-box; }
html, body { margin: 0; height: 100%; }
body { font: 14px/1.35 system-ui, sans-serif; color: var(--ink); background: var(--bg);
  display: grid; grid-template-rows: auto auto minmax(0, 1fr); }
header { display: flex; flex-wrap: wrap; align-items: baseline; gap: 4px 24px; padding: 8px 16px 0; }
h1 { font-size: 17px; margin: 0; }
code { font: 13px ui-monospace, monospace; background: var(--panel); padding: 1px 5px; border-radius: 3px;
  user-select: all; }
.controls { position: sticky; top: 0; z-index: 2; background: var(--bg); display: flex; flex-wrap: wrap;
  align-items: center; gap: 6px 18px; padding: 8px 16px; border-bottom: 1px solid var(--rule); }
#slider { flex: 1 1 240px; max-width: 480px; margin: 0; }
#width-box { width: 7.5em; font: inherit; font-weight: bold; padding: 2px 4px; color: inherit;
  background: var(--bg); border: 1px solid var(--rule); border-radius: 3px; }
.note { color: var(--muted); }
.figure b { font-size: 16px; }
button { font: inherit; color: inherit; background: var(--panel); border: 1px solid var(--rule);
  border-radius: 3px; padding: 1px 8px; cursor: pointer; }
button:disabled { opacity: 0.4; cursor: default; }
main { display: grid; grid-template-columns: minmax(0, 1fr) 372px; gap: 12px; padding: 12px 16px 12px;
  min-height: 0; }
.map { position: relative; min-height: 0; border: 1px solid var(--rule); background: var(--map); }
#picture { display: block; width: 100%; height: 100%; touch-action: none; cursor: grab; user-select: none; }
#picture.dragging { cursor: grabbing; }
.zoom { position: absolute; top: 8px; right: 8px; display: flex; gap: 4px; align-items: center; }
.zoom button { min-width: 2em; background: var(--bg); }
#zoom-level { color: var(--muted); margin-right: 4px; font-size: 12px; }
aside { min-height: 0; overflow: auto; display: flex; flex-direction: column; gap: 10px; }
figure { margin: 0; }
figcaption { font-size: 13px; margin-bottom: 2px; }
#counts { display: block; width: 100%; height: auto; border: 1px solid var(--rule); cursor: pointer;
  font-size: 12px; }
#counts text { fill: var(--ink); }
#counts .axis { fill: none; stroke: var(--ink); }
#counts .trend { fill: none; stroke: var(--muted); }
#counts .count { fill: var(--reduced); }
#count-marker { stroke: var(--start); stroke-width: 2; }
#count-label { font-weight: bold; }
.legend { list-style: none; margin: 0; padding: 0; display: grid; gap: 4px; }
.legend svg { vertical-align: middle; margin-right: 6px; }
.help { color: var(--muted); margin: 0; font-size: 13px; }
.original { fill: none; stroke: var(--original); stroke-width: 1; stroke-linejoin: round; }
.reduced { fill: none; stroke: var(--reduced); stroke-width: 4; stroke-linejoin: round; stroke-linecap: round; }
.kept { fill: none; stroke: var(--reduced); stroke-width: 9; stroke-linecap: round; }
.lone { fill: var(--original); }
.start { fill: none; stroke: var(--start); stroke-width: 2; }
.end { fill: none; stroke: var(--end); stroke-width: 2; }
.piece { stroke: var(--far); stroke-width: 3; stroke-linecap: round; opacity: 0.8; }
.reach { stroke: var(--far); stroke-width: 2; stroke-dasharray: 5 3; }
.far { fill: none; stroke: var(--far); stroke-width: 2.5; }
.scale path { fill: none; stroke: var(--ink); stroke-width: 1.5; }
.scale text { fill: var(--ink); font-size: 13px; }
.scale rect { fill: var(--map); opacity: 0.85; }
@media (max-width: 900px) {
  body { display: block; height: auto; }
  main { grid-template-columns: minmax(0, 1fr); }
  .map { height: 72vh; }
  aside { overflow: visible; }
  #counts { max-width: 420px; }
}
)css";
}

// The map is drawn in the window's pixels for the view of the moment, so
// that lines and dots keep their width at any zoom and the deepest zoom
// still places them to a fraction of a pixel.
constexpr char Script[] = R"js('use strict';
const $ = id => document.getElementById(id);
const slider = $('slider'), box = $('width-box'), picture = $('picture'), counts = $('counts');
const P = data.points, n = P.length / 2;
const Margin = 24, LongestScaleBar = 160, MinZoom = 0.5, MaxZoom = 1e5, PanStep = 80;
const countDots = [...counts.querySelectorAll('.count')];
const keptCache = [];
let chosen = 0, size = {w: 0, h: 0}, home = null, view = null, drag = null;

function kept(i) {
  if (!keptCache[i]) {
    let at = 0;
    keptCache[i] = data.widths[i].kept.map(step => at += step);
  }
  return keptCache[i];
}
function clamp(v, lo, hi) { return Math.min(Math.max(v, lo), hi); }
function setText(id, text) { $(id).textContent = text; }

// The width of the list nearest a typed one: the same text, else on the
// log scale of the plot among the positive widths, else by value.
function nearest(text) {
  const t = text.trim();
  const same = data.widths.findIndex(w => w.text === t);
  if (same >= 0) return same;
  const v = Number(t);
  if (t === '' || !Number.isFinite(v)) return -1;
  const logs = v > 0 && data.widths.some(w => w.value > 0);
  let best = -1, bestGap = Infinity;
  data.widths.forEach((w, i) => {
    if (logs && !(w.value > 0)) return;
    const gap = logs ? Math.abs(Math.log(w.value / v)) : Math.abs(w.value - v);
    if (gap < bestGap) { best = i; bestGap = gap; }
  });
  return best;
}

function fitted() {
  const [ex, ey] = data.extent;
  const w = Math.max(size.w - 2 * Margin, 1), h = Math.max(size.h - 2 * Margin, 1);
  let s = Math.min(ex > 0 ? w / ex : Infinity, ey > 0 ? h / ey : Infinity);
  if (!Number.isFinite(s)) s = 1;  // one place: any scale shows it
  return {s, ox: (size.w - ex * s) / 2, oy: (size.h - ey * s) / 2};
}
const X = i => view.ox + P[2 * i] * view.s;
const Y = i => view.oy + P[2 * i + 1] * view.s;

// The dropped point farthest from its piece, the piece (the kept points
// around it) and the piece's point nearest it, in the data's offsets.
function farthest(i) {
  const f = data.widths[i].farthest;
  if (f === undefined) return null;
  const k = kept(i);
  let hi = k.findIndex(at => at > f);
  const a = k[hi - 1], b = k[hi];
  const ax = P[2 * a], ay = P[2 * a + 1], dx = P[2 * b] - ax, dy = P[2 * b + 1] - ay;
  const px = P[2 * f] - ax, py = P[2 * f + 1] - ay, length2 = dx * dx + dy * dy;
  const t = length2 > 0 ? clamp((px * dx + py * dy) / length2, 0, 1) : 0;
  return {f, a, b, foot: [ax + t * dx, ay + t * dy], distance: Math.hypot(px - t * dx, py - t * dy),
          length: Math.sqrt(length2)};
}

function place(id, x, y) {
  const mark = $(id);
  if (mark.tagName === 'circle') {
    mark.setAttribute('cx', x.toFixed(2));
    mark.setAttribute('cy', y.toFixed(2));
  } else {
    mark.setAttribute('x', (x - 6).toFixed(2));
    mark.setAttribute('y', (y - 6).toFixed(2));
  }
}
function line(id, x1, y1, x2, y2) {
  const l = $(id);
  l.setAttribute('x1', x1.toFixed(2));
  l.setAttribute('y1', y1.toFixed(2));
  l.setAttribute('x2', x2.toFixed(2));
  l.setAttribute('y2', y2.toFixed(2));
}

// The largest 1, 2 or 5 times a power of ten no longer than the bar.
function scaleLength(s) {
  const longest = LongestScaleBar / s;
  let power = Math.pow(10, Math.floor(Math.log10(longest)));
  if (power > longest) power /= 10;
  for (const step of [5, 2]) if (step * power <= longest) return step * power;
  return power;
}

function draw() {
  if (!view) return;
  const xy = new Array(n);
  for (let i = 0; i < n; i++) xy[i] = X(i).toFixed(2) + ',' + Y(i).toFixed(2);
  $('original').setAttribute('points', xy.join(' '));
  const k = kept(chosen);
  $('reduced').setAttribute('points', k.map(i => xy[i]).join(' '));
  $('kept').setAttribute('d', k.map(i => 'M' + xy[i] + 'h0').join(''));
  place('lone', X(0), Y(0));
  place('start', X(0), Y(0));
  place('end', X(n - 1), Y(n - 1));
  const far = farthest(chosen);
  $('far-marks').style.display = far ? '' : 'none';
  if (far) {
    line('piece', X(far.a), Y(far.a), X(far.b), Y(far.b));
    line('reach', X(far.f), Y(far.f), view.ox + far.foot[0] * view.s, view.oy + far.foot[1] * view.s);
    place('far', X(far.f), Y(far.f));
  }
  const length = scaleLength(view.s), bar = length * view.s, x = 16, y = size.h - 18;
  $('scale-bar').setAttribute('d', `M${x} ${y - 5}V${y + 1}M${x} ${y}H${x + bar}M${x + bar} ${y - 5}V${y + 1}`);
  const label = $('scale-label');
  label.setAttribute('x', x + bar + 8);
  label.setAttribute('y', y + 4);
  label.textContent = String(Number(length.toPrecision(6)));
  const back = $('scale-back');
  back.setAttribute('x', x - 8);
  back.setAttribute('y', y - 14);
  back.setAttribute('width', bar + 30 + 8 * label.textContent.length);
  back.setAttribute('height', 26);
  const zoom = view.s / home.s;
  setText('zoom-level', zoom === 1 ? '' : '\u00d7' + (zoom < 10 ? zoom.toFixed(2) : Math.round(zoom)));
}

function zoomAt(factor, px, py) {
  if (!view) return;
  const s = clamp(view.s * factor, home.s * MinZoom, home.s * MaxZoom), f = s / view.s;
  view = {s, ox: px - (px - view.ox) * f, oy: py - (py - view.oy) * f};
  draw();
}
function panBy(dx, dy) {
  if (!view) return;
  view = {s: view.s, ox: view.ox + dx, oy: view.oy + dy};
  draw();
}
function reset() {
  view = home;
  draw();
}
// The farthest dropped point and its reach to its piece in the middle, its
// distance a quarter of the map long (or its piece, where it lies on it).
function toFarthest() {
  const far = farthest(chosen);
  if (!far || !view) return;
  const span = far.distance > 0 ? far.distance : far.length;
  const s = span > 0 ? clamp(Math.min(size.w, size.h) / 4 / span, home.s, home.s * MaxZoom) : view.s;
  const cx = (P[2 * far.f] + far.foot[0]) / 2, cy = (P[2 * far.f + 1] + far.foot[1]) / 2;
  view = {s, ox: size.w / 2 - cx * s, oy: size.h / 2 - cy * s};
  draw();
}

// A new size keeps the middle of the view and its zoom; an unmoved view
// stays the whole line.
function resized() {
  const r = picture.getBoundingClientRect();
  if (r.width === size.w && r.height === size.h) return;
  const before = size, beforeHome = home, beforeView = view;
  size = {w: r.width, h: r.height};
  home = fitted();
  if (!beforeView || beforeView === beforeHome) {
    view = home;
  } else {
    const cx = (before.w / 2 - beforeView.ox) / beforeView.s, cy = (before.h / 2 - beforeView.oy) / beforeView.s;
    const s = beforeView.s / beforeHome.s * home.s;
    view = {s, ox: size.w / 2 - cx * s, oy: size.h / 2 - cy * s};
  }
  draw();
}

function show(index) {
  const i = clamp(index, 0, data.widths.length - 1);
  const w = data.widths[i];
  countDots[chosen].setAttribute('r', '3.5');
  chosen = i;
  slider.value = i;
  box.value = w.text;
  setText('count', w.kept.length);
  setText('share', w.share);
  setText('distance', w.distance === '-' ? 'none dropped' : w.distance);
  $('to-farthest').disabled = w.distance === '-';
  setText('command-width', w.word || w.text);
  setText('legend-count', w.kept.length + (w.kept.length === 1 ? ' point' : ' points'));
  const marker = $('count-marker'), label = $('count-label');
  marker.setAttribute('x1', w.column);
  marker.setAttribute('x2', w.column);
  const left = w.column < counts.viewBox.baseVal.width / 2;
  label.setAttribute('x', w.column + (left ? -4 : 4));
  label.setAttribute('text-anchor', left ? 'start' : 'end');
  label.textContent = w.text;
  countDots[i].setAttribute('r', '6');
  draw();
  try { history.replaceState(null, '', '#w=' + encodeURIComponent(w.text)); } catch (e) {}
}

function choose(text) {
  const i = nearest(text), t = text.trim();
  const same = i >= 0 && (data.widths[i].text === t || Number(data.widths[i].text) === Number(t));
  setText('width-note', i < 0 ? 'not a number' : same ? '' : 'nearest in the list to ' + t);
  if (i >= 0) show(i); else box.value = data.widths[chosen].text;
}

// The width asked for by "#w=5.46" at the end of the address, or null.
function fromAddress() {
  const m = /^#w=(.*)$/.exec(location.hash);
  if (!m) return null;
  try { return decodeURIComponent(m[1]); } catch (e) { return m[1]; }
}

slider.addEventListener('input', () => { setText('width-note', ''); show(Number(slider.value)); });
box.addEventListener('keydown', event => {
  if (event.key === 'Enter') { choose(box.value); box.select(); }
  if (event.key === 'Escape') { box.value = data.widths[chosen].text; box.blur(); }
});
// Enter in the box is a change too, after the keydown has chosen.
box.addEventListener('change', () => { if (box.value !== data.widths[chosen].text) choose(box.value); });
addEventListener('hashchange', () => {
  const asked = fromAddress();
  if (asked !== null) choose(asked);
});
document.addEventListener('keydown', event => {
  if (event.target === box || event.target.tagName === 'BUTTON' && event.key === 'Enter' ||
      event.altKey || event.ctrlKey || event.metaKey) return;
  const arrow = {ArrowLeft: [-1, 1, 0], ArrowDown: [-1, 0, -1], ArrowRight: [1, -1, 0], ArrowUp: [1, 0, 1]}[event.key];
  if (arrow && event.shiftKey) {
    panBy(arrow[1] * PanStep, arrow[2] * PanStep);
  } else if (arrow) {
    if (event.target === slider) return;  // the slider moves itself
    setText('width-note', '');
    show(chosen + arrow[0]);
  } else if (event.key === '+' || event.key === '=') {
    zoomAt(1.5, size.w / 2, size.h / 2);
  } else if (event.key === '-' || event.key === '_') {
    zoomAt(1 / 1.5, size.w / 2, size.h / 2);
  } else if (event.key === '0') {
    reset();
  } else if (event.key === 'f' || event.key === 'F') {
    toFarthest();
  } else {
    return;
  }
  event.preventDefault();
});
picture.addEventListener('wheel', event => {
  event.preventDefault();
  const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? size.h : 1;
  const r = picture.getBoundingClientRect();
  zoomAt(Math.exp(-event.deltaY * unit * 0.002), event.clientX - r.left, event.clientY - r.top);
}, {passive: false});
picture.addEventListener('pointerdown', event => {
  if (event.button !== 0) return;
  drag = {x: event.clientX, y: event.clientY};
  picture.setPointerCapture(event.pointerId);
  picture.classList.add('dragging');
});
picture.addEventListener('pointermove', event => {
  if (!drag) return;
  panBy(event.clientX - drag.x, event.clientY - drag.y);
  drag = {x: event.clientX, y: event.clientY};
});
for (const end of ['pointerup', 'pointercancel']) {
  picture.addEventListener(end, () => { drag = null; picture.classList.remove('dragging'); });
}
picture.addEventListener('dblclick', event => {
  const r = picture.getBoundingClientRect();
  zoomAt(2, event.clientX - r.left, event.clientY - r.top);
});
$('zoom-in').addEventListener('click', () => zoomAt(1.5, size.w / 2, size.h / 2));
$('zoom-out').addEventListener('click', () => zoomAt(1 / 1.5, size.w / 2, size.h / 2));
$('zoom-reset').addEventListener('click', reset);
$('to-farthest').addEventListener('click', toFarthest);
counts.addEventListener('click', event => {
  const r = counts.getBoundingClientRect();
  const x = (event.clientX - r.left) * counts.viewBox.baseVal.width / r.width;
  let best = 0;
  data.widths.forEach((w, i) => {
    if (Math.abs(w.column - x) < Math.abs(data.widths[best].column - x)) best = i;
  });
  setText('width-note', '');
  show(best);
});
$('lone').style.display = n === 1 ? '' : 'none';
const asked = fromAddress();
if (asked === null || nearest(asked) < 0) show(Math.floor((data.widths.length - 1) / 2)); else choose(asked);
resized();
new ResizeObserver(resized).observe(picture);
)js";

// A small key of a line or a mark.
std::string Key(const std::string& drawing, const std::string& text) {
  // Both arguments are put into the markup as they stand, which lets one caller pass a span for
  // the script to fill. A caller with plain text has to escape it first. Drawings must fit the box
  // of 30 by 18.
  return "<li><svg width=\"30\" height=\"18\" aria-hidden=\"true\">" + drawing + "</svg>" + text + "</li>\n";
}

}  // namespace

// Used for the command line on the page, both for the file name here and, through PageData, for
// the widths. For example out.txt stays as it is, "my points" becomes 'my points', and an empty
// word becomes '' so that it still counts as an argument.
std::string ShellWord(std::string_view word) {
  // The letters are compared by hand and not with isalnum, so the answer does not depend on the
  // locale. A byte outside ASCII is not plain, and a name that has one is quoted.
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+=.,/:@%").find(c) != std::string_view::npos;
  };
  // The test for an empty word is needed because all_of is true for an empty range, and an empty
  // word written bare would vanish from the command.
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain)) return std::string(word);
  std::string quoted = "'";
  // A backslash means nothing inside single quotes, so a quote in the word closes the quoted part,
  // stands escaped outside it, and opens the next: it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Puts the page together from top to bottom. What depends on the chosen width is left as empty
// elements with an id, which the script's show() and draw() fill, so the page shows no figures
// until the script has run. The reductions have to be sorted and not empty, and the original must
// have a point.
std::string WidthPage(const std::string& pointName, const std::vector<PlotPoint>& original,
                      const std::vector<Reduction>& reductions) {
  const std::vector<double> columns = CountColumns(reductions);
  // Escaped once here and then used in the title, the heading, the map's label and the legend.
  // Escaping it again at one of these places would show the entities as text.
  const std::string name = EscapeText(pointName);
  const std::string read = CountText(original.size(), "point");
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                     "<title>Widths for " + name + "</title>\n<style>\n" + Style() + "</style>\n</head>\n<body>\n";
  page += "<header>\n<h1>Choosing a width for " + name + "</h1>\n";
  // The order matters: the name is quoted for the shell first and escaped for HTML second. The
  // browser undoes the escaping, so the text a reader copies is the shell's word; the other way
  // round the shell quotes would go around the entities.
  page += "<span>kavrin writes the reduction shown with <code id=\"command\">kavrin " +
          EscapeText(ShellWord(pointName)) + " out.txt <span id=\"command-width\"></span></code></span>\n</header>\n";
  // The slider's value is an index into the widths, not a width, so its steps are even however the
  // widths are spaced. Ten widths give a maximum of 9; an empty list would wrap the unsigned
  // subtraction.
  page += "<div class=\"controls\">\n<input type=\"range\" id=\"slider\" min=\"0\" max=\"" +
          std::to_string(reductions.size() - 1) + "\" step=\"1\" value=\"0\" aria-label=\"channel width\">\n";
  // A text field and not a number field, since it shows the width in the spelling of the list. On
  // Enter the script picks the nearest width of the list and writes that one's text back.
  page += "<label class=\"figure\">width <input id=\"width-box\" type=\"text\" inputmode=\"decimal\" "
          "spellcheck=\"false\" autocomplete=\"off\" title=\"type a width and press Enter\"></label>\n";
  page += "<span id=\"width-note\" class=\"note\"></span>\n";
  page += "<span class=\"figure\"><b id=\"count\"></b> of " + std::to_string(original.size()) +
          " points kept (<span id=\"share\"></span>)</span>\n";
  page += "<span class=\"figure\">largest distance of a dropped point: <b id=\"distance\"></b> "
          "<button id=\"to-farthest\" type=\"button\" title=\"show it on the map (F)\">show</button></span>\n";
  page += "</div>\n<main>\n<div class=\"map\">\n";
  // This SVG has no viewBox, so one unit is one pixel of the window. The script relies on it when
  // it measures the element and sets coordinates, and it draws anew whenever the size changes.
  page += "<svg id=\"picture\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"map of " + name +
          "\">\n";
  // Bottom up: the reduced line and its dots under the original, which
  // shows where the two coincide; the farthest point's piece and the marks
  // on top.
  page += "<polyline id=\"reduced\" class=\"reduced\" points=\"\"/>\n<path id=\"kept\" class=\"kept\" d=\"\"/>\n";
  page += "<polyline id=\"original\" class=\"original\" points=\"\"/>\n";
  // The script shows this dot only when the file has a single point, where the original line has
  // no length to draw.
  page += "<circle id=\"lone\" class=\"lone\" r=\"2.5\"/>\n";
  // The three shapes are in a group so that the script can hide them together when the chosen
  // width drops no point between kept ones.
  page += "<g id=\"far-marks\"><line id=\"piece\" class=\"piece\"/><line id=\"reach\" class=\"reach\"/>"
          "<circle id=\"far\" class=\"far\" r=\"9\"/></g>\n";
  page += "<circle id=\"start\" class=\"start\" r=\"8\"/>\n";
  // The script's place() centres anything that is not a circle by taking 6 from x and y, half of
  // this 12 by 12 square. A new size has to be changed in both.
  page += "<rect id=\"end\" class=\"end\" width=\"12\" height=\"12\"/>\n";
  // The background comes first in the group, so that the bar and its label are painted over it.
  // The script sizes it from the length of the bar and of the label's text.
  page += "<g class=\"scale\"><rect id=\"scale-back\" rx=\"3\"/><path id=\"scale-bar\"/><text id=\"scale-label\">"
          "</text></g>\n";
  page += "</svg>\n";
  // The buttons lie beside the SVG and not inside it, so a press on them does not begin a drag of
  // the map.
  page += "<div class=\"zoom\"><span id=\"zoom-level\"></span>"
          "<button id=\"zoom-in\" type=\"button\" title=\"zoom in (+, wheel)\">+</button>"
          "<button id=\"zoom-out\" type=\"button\" title=\"zoom out (-)\">&#8722;</button>"
          "<button id=\"zoom-reset\" type=\"button\" title=\"the whole line (0)\">reset</button></div>\n";
  page += "</div>\n<aside>\n<figure>\n<figcaption>points kept against width (log scale)</figcaption>\n";
  page += CountsPlot(reductions, columns, original.size());
  page += "</figure>\n<ul class=\"legend\">\n";
  page += Key("<line class=\"original\" x1=\"2\" y1=\"9\" x2=\"28\" y2=\"9\"/>", name + ": " + read);
  // The two "h0" pieces have no length; the round line caps of the class "kept" turn each into a
  // dot as wide as the stroke. The script draws the kept points on the map in the same way, with a
  // single path for all of them.
  page += Key("<line class=\"reduced\" x1=\"4\" y1=\"9\" x2=\"26\" y2=\"9\"/><path class=\"kept\" d=\"M4 9h0M26 9h0\"/>",
              "kept by kavrin: <span id=\"legend-count\"></span>");
  page += Key("<circle class=\"start\" cx=\"15\" cy=\"9\" r=\"7\"/>", "the start");
  page += Key("<rect class=\"end\" x=\"9\" y=\"3\" width=\"12\" height=\"12\"/>", "the end");
  page += Key("<line class=\"piece\" x1=\"2\" y1=\"15\" x2=\"28\" y2=\"15\"/><line class=\"reach\" x1=\"15\" y1=\"15\" "
              "x2=\"15\" y2=\"6\"/><circle class=\"far\" cx=\"15\" cy=\"6\" r=\"4\"/>",
              "the dropped point farthest from its piece, and the piece");
  page += "</ul>\n<p class=\"help\">Wheel, + and &#8722; zoom; drag or Shift with the arrow keys moves; 0 shows the "
          "whole line again. The slider, the arrow keys, a typed width (Enter) or a click on the plot choose the "
          "width; F shows the farthest dropped point.</p>\n</aside>\n</main>\n";
  // The data comes before the script because the script reads `data` as soon as it starts. Both
  // stand at the end of the body, since the script looks up its elements by id at once and the
  // slider, the map and the plot have to exist by then.
  page += "<script>\nconst data = " + PageData(original, reductions, columns) + ";\n" + Script +
          "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace kavrin::plot
