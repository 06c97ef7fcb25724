#include "plot/width_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "plot/svg_picture.h"

namespace kavrin::plot {

namespace {

// The small plot of points kept against width.
constexpr double CountsWidth = 360;
constexpr double CountsHeight = 230;
constexpr double CountsAxis = 52;  // the axis of counts
constexpr double NegativeColumn = 64;  // where negative widths stand, off the log axis
constexpr double CountsLeft = 84;  // the log axis of widths begins here
constexpr double CountsRight = 340;
constexpr double CountsTop = 34;
constexpr double CountsBottom = 190;

std::string JsonNumber(long double v, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// A JSON string that may stand inside a script element: no "</script>".
std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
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
  std::vector<double> logs;
  for (const Reduction& r : reductions) {
    const double w = static_cast<double>(LoadStored(r.width.stored));
    if (w > 0) logs.push_back(std::log10(w));
  }
  const auto [low, high] = logs.empty() ? std::pair{0.0, 0.0} : std::pair{logs.front(), logs.back()};  // sorted
  std::vector<double> columns;
  for (const Reduction& r : reductions) {
    const double w = static_cast<double>(LoadStored(r.width.stored));
    if (w < 0) {
      columns.push_back(NegativeColumn);
    } else if (high == low) {
      columns.push_back((CountsLeft + CountsRight) / 2);
    } else {
      columns.push_back(CountsLeft + (std::log10(w) - low) / (high - low) * (CountsRight - CountsLeft));
    }
  }
  return columns;
}

std::string CountsPlot(const std::vector<Reduction>& reductions, const std::vector<double>& columns,
                       std::size_t read) {
  const auto row = [read](std::size_t kept) {
    return CountsBottom - static_cast<double>(kept) / static_cast<double>(read) * (CountsBottom - CountsTop);
  };
  const std::string w = PixelText(CountsWidth), h = PixelText(CountsHeight);
  std::string svg = "<svg id=\"counts\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  svg += "<text x=\"" + PixelText(CountsWidth / 2) +
         "\" y=\"16\" text-anchor=\"middle\" class=\"title\">points kept against width (log scale)</text>\n";
  svg += "<path class=\"axis\" d=\"M" + PixelText(CountsAxis) + " " + PixelText(CountsTop) + "V" +
         PixelText(CountsBottom) + "H" + PixelText(CountsRight) + "\"/>\n";
  svg += "<text x=\"" + PixelText(CountsAxis - 4) + "\" y=\"" + PixelText(CountsTop + 4) +
         "\" text-anchor=\"end\">" + std::to_string(read) + "</text>\n";
  svg += "<text x=\"" + PixelText(CountsAxis - 4) + "\" y=\"" + PixelText(CountsBottom + 4) +
         "\" text-anchor=\"end\">0</text>\n";
  const auto label = [&](std::size_t i, const char* anchor) {
    return "<text x=\"" + PixelText(columns[i]) + "\" y=\"" + PixelText(CountsBottom + 18) + "\" text-anchor=\"" +
           anchor + "\">" + EscapeText(reductions[i].width.text) + "</text>\n";
  };
  svg += label(0, columns[0] == NegativeColumn ? "middle" : "start");
  if (reductions.size() > 1) svg += label(reductions.size() - 1, "end");
  svg += "<text x=\"" + PixelText(CountsRight) + "\" y=\"" + PixelText(CountsBottom + 34) +
         "\" text-anchor=\"end\">width</text>\n";
  std::string line;
  for (std::size_t i = 0; i < reductions.size(); ++i) {
    if (columns[i] == NegativeColumn) continue;
    line += (line.empty() ? "" : " ") + PixelText(columns[i]) + "," + PixelText(row(reductions[i].kept.size()));
  }
  svg += "<polyline class=\"trend\" points=\"" + line + "\"/>\n";
  svg += "<line id=\"count-marker\" y1=\"" + PixelText(CountsTop) + "\" y2=\"" + PixelText(CountsBottom) + "\"/>\n";
  for (std::size_t i = 0; i < reductions.size(); ++i) {
    svg += "<circle class=\"count\" data-index=\"" + std::to_string(i) + "\" cx=\"" + PixelText(columns[i]) +
           "\" cy=\"" + PixelText(row(reductions[i].kept.size())) + "\" r=\"3.5\"/>\n";
  }
  svg += "</svg>\n";
  return svg;
}

std::string PageData(const Frame& frame, const std::vector<PlotPoint>& original,
                     const std::vector<Reduction>& reductions, const std::vector<double>& columns) {
  std::string json = "{\"read\":" + std::to_string(original.size()) +
                     ",\"minX\":" + JsonNumber(frame.minX, "%.21Lg") + ",\"maxY\":" +
                     JsonNumber(frame.maxY, "%.21Lg") + ",\"scale\":" + JsonNumber(frame.scale, "%.21Lg") +
                     ",\"originX\":" + JsonNumber(frame.originX, "%.17Lg") + ",\"margin\":" +
                     JsonNumber(Margin, "%.17Lg") + ",\"widths\":[\n";
  for (std::size_t i = 0; i < reductions.size(); ++i) {
    const Reduction& r = reductions[i];
    json += "{\"text\":" + JsonString(r.width.text) + ",\"share\":" +
            JsonString(ShareText(r.kept.size(), original.size())) +
            ",\"distance\":" + JsonString(DistanceText(r.largestDistance)) + ",\"column\":" +
            PixelText(columns[i]) + ",\"kept\":[";
    for (std::size_t k = 0; k < r.kept.size(); ++k) {
      // Three decimals: the values as kavrin prints them.
      json += (k ? ",[" : "[") + JsonNumber(r.kept[k].x, "%.3Lf") + "," + JsonNumber(r.kept[k].y, "%.3Lf") + "]";
    }
    json += i + 1 < reductions.size() ? "]},\n" : "]}\n";
  }
  return json + "]}";
}

constexpr char Style[] = R"(body { font-family: sans-serif; margin: 16px; color: #1c2838; }
h1 { font-size: 18px; margin: 0 0 12px; }
.controls { display: flex; flex-wrap: wrap; align-items: center; gap: 8px 20px; margin-bottom: 12px; }
.controls input { width: 320px; }
.figure b { font-size: 17px; }
.views { display: flex; flex-wrap: wrap; align-items: flex-start; gap: 16px; }
#picture { border: 1px solid #d0d4da; }
#counts { border: 1px solid #d0d4da; cursor: pointer; font-size: 12px; }
#counts .axis { fill: none; stroke: #1c2838; }
#counts .trend { fill: none; stroke: #8090a0; }
#counts .count { fill: #f08c28; }
#counts .title { font-size: 13px; }
#count-marker { stroke: #1a9850; stroke-width: 2; }
)";

constexpr char Script[] = R"(const SVG = 'http://www.w3.org/2000/svg';
const slider = document.getElementById('slider');
const counts = document.getElementById('counts');
function pixel(p) {
  return (data.originX + (p[0] - data.minX) * data.scale).toFixed(2) + ',' +
         (data.margin + (data.maxY - p[1]) * data.scale).toFixed(2);
}
function setText(id, text) { document.getElementById(id).textContent = text; }
function show(index) {
  const i = Math.max(0, Math.min(data.widths.length - 1, index));
  const w = data.widths[i];
  slider.value = i;
  const pixels = w.kept.map(pixel);
  document.getElementById('reduced').setAttribute('points', pixels.join(' '));
  document.getElementById('kept').replaceChildren(...pixels.map(p => {
    const dot = document.createElementNS(SVG, 'circle');
    const [x, y] = p.split(',');
    dot.setAttribute('cx', x);
    dot.setAttribute('cy', y);
    dot.setAttribute('r', '4.5');
    return dot;
  }));
  setText('width', w.text);
  setText('count', w.kept.length);
  setText('share', w.share);
  setText('distance', w.distance === '-' ? 'none dropped' : w.distance);
  setText('caption-width', w.text);
  setText('caption-count', w.kept.length + (w.kept.length === 1 ? ' point' : ' points'));
  const marker = document.getElementById('count-marker');
  marker.setAttribute('x1', w.column);
  marker.setAttribute('x2', w.column);
  for (const dot of counts.querySelectorAll('.count')) {
    dot.setAttribute('r', Number(dot.dataset.index) === i ? '6' : '3.5');
  }
  try { history.replaceState(null, '', '#w=' + encodeURIComponent(w.text)); } catch (e) {}
}
slider.addEventListener('input', () => show(Number(slider.value)));
document.addEventListener('keydown', event => {
  const step = {ArrowLeft: -1, ArrowDown: -1, ArrowRight: 1, ArrowUp: 1}[event.key];
  if (!step || event.target === slider) return;  // the slider moves itself
  event.preventDefault();
  show(Number(slider.value) + step);
});
counts.addEventListener('click', event => {
  const box = counts.getBoundingClientRect();
  const x = (event.clientX - box.left) * counts.viewBox.baseVal.width / box.width;
  let nearest = 0;
  data.widths.forEach((w, i) => {
    if (Math.abs(w.column - x) < Math.abs(data.widths[nearest].column - x)) nearest = i;
  });
  show(nearest);
});
const asked = decodeURIComponent(location.hash.replace(/^#w=/, ''));
const chosen = data.widths.findIndex(w => w.text === asked);
show(chosen >= 0 ? chosen : Math.floor((data.widths.length - 1) / 2));
)";

}  // namespace

std::string WidthPage(const std::string& pointName, const std::vector<PlotPoint>& original,
                      const std::vector<Reduction>& reductions) {
  const Frame frame = FitFrame(original, {});
  const std::vector<double> columns = CountColumns(reductions);
  const std::string name = EscapeText(pointName);
  const std::string w = PixelText(frame.width), h = PixelText(frame.height);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Widths for " +
                     name + "</title>\n<style>\n" + Style + "</style>\n</head>\n<body>\n";
  page += "<h1>Choosing a width for " + name + "</h1>\n";
  page += "<div class=\"controls\">\n<input type=\"range\" id=\"slider\" min=\"0\" max=\"" +
          std::to_string(reductions.size() - 1) + "\" step=\"1\" value=\"0\" aria-label=\"channel width\">\n";
  page += "<span class=\"figure\">width <b id=\"width\"></b></span>\n";
  page += "<span class=\"figure\"><b id=\"count\"></b> of " + std::to_string(original.size()) +
          " points kept (<span id=\"share\"></span>)</span>\n";
  page += "<span class=\"figure\">largest distance of a dropped point: <b id=\"distance\"></b></span>\n</div>\n";
  page += "<div class=\"views\">\n";
  page += "<svg id=\"picture\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
          "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
  page += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  page += "<polyline id=\"reduced\" class=\"reduced\" fill=\"none\" stroke=\"" + std::string(ReducedColour) +
          "\" stroke-width=\"4\" stroke-linejoin=\"round\" points=\"\"/>\n";
  page += "<g id=\"kept\" class=\"kept\" fill=\"" + std::string(ReducedColour) + "\"></g>\n";
  page += OriginalLayers(frame, original);
  page += "<text x=\"" + PixelText(Margin) + "\" y=\"" + PixelText(frame.height - 32) +
          "\" font-family=\"sans-serif\" font-size=\"14\">" + name + ": " + CountText(original.size(), "point") +
          " (thin); kavrin " + name +
          " out.txt <tspan id=\"caption-width\"></tspan>: <tspan id=\"caption-count\"></tspan> kept (bold)</text>\n";
  page += ScaleRow(frame);
  page += "</svg>\n";
  page += CountsPlot(reductions, columns, original.size());
  page += "</div>\n";
  page += "<script>\nconst data = " + PageData(frame, original, reductions, columns) + ";\n" + Script +
          "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace kavrin::plot
