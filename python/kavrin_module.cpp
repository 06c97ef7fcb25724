// kavrin._kavrin: Thin for Python, on NumPy arrays of any layout, lists of
// pairs and number texts; the package kavrin (kavrin/__init__.py) exports it.
//
// A line's points are taken where they lie whenever they are native float64:
// Thin reads them through StridedPoints, with the array's own strides, so a
// column slice, a transposed or reversed array or a record array costs no
// copy. Anything else is converted once, holding the interpreter's lock;
// the thinning itself runs without it.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "kavrin/thin.h"

#ifndef KAVRIN_VERSION
#error "KAVRIN_VERSION is set by the build"
#endif

namespace py = pybind11;

namespace {

using Indices = std::vector<std::size_t>;
using Width = std::variant<double, std::string>;

// kavrin.Error, made once when the module is imported.
PyObject* errorType = nullptr;

const char* CauseName(kavrin::Error::Cause cause) {
  switch (cause) {
    case kavrin::Error::Cause::TooLarge: return "too large";
    case kavrin::Error::Cause::NotANumber: return "not a number";
    case kavrin::Error::Cause::NoWidth: return "no width";
  }
  return "";
}

// Sets kavrin.Error for `e` as the pending exception; `line` names the
// line of thin_many.
void SetError(const kavrin::Error& e, std::optional<std::size_t> line) {
  std::string message = e.what();
  if (line) message = "line " + std::to_string(*line) + ": " + message;
  py::object error = py::reinterpret_borrow<py::object>(errorType)(message);
  error.attr("number") = e.Number();
  error.attr("cause") = CauseName(e.Why());
  error.attr("index") = e.Index() < 0 ? py::none() : py::cast(e.Index());
  error.attr("line") = line ? py::cast(*line) : py::none();
  PyErr_SetObject(errorType, error.ptr());
}

Width TakeWidth(py::handle width) {
  if (py::isinstance<py::str>(width)) return width.cast<std::string>();
  // Any real number Python can take as a float: float, int, NumPy scalars.
  const double value = PyFloat_AsDouble(width.ptr());
  if (value == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::type_error("width must be a number or a str, not " +
                         py::str(py::type::handle_of(width).attr("__name__")).cast<std::string>());
  }
  return value;
}

// One line's points as Thin takes them: the array that holds them (the
// caller's, or the converted copy) stays referenced here, so that the
// points outlive the work done without the interpreter's lock.
class Line {
 public:
  explicit Line(py::handle xy) {
    array_ = py::isinstance<py::array>(xy) ? py::reinterpret_borrow<py::array>(xy) : py::array::ensure(xy);
    if (!array_) throw py::error_already_set();
    const char kind = array_.dtype().kind();
    const bool isText = kind == 'U' || kind == 'S';
    if (!isText && kind != 'f' && kind != 'i' && kind != 'u') {
      throw py::type_error("xy must hold numbers or number texts, not " +
                           py::str(array_.dtype()).cast<std::string>());
    }
    // An empty list is a line of no points.
    if (array_.size() == 0 && array_.ndim() == 1) return;
    if (array_.ndim() != 2 || array_.shape(1) < 2) {
      throw py::value_error("xy must be of shape (n, 2) or wider, not " +
                            py::str(array_.attr("shape")).cast<std::string>());
    }
    if (isText) {
      TakeTexts(kind == 'S' ? AppendBytes : AppendUnicode);
      return;
    }
    // A float32 stands for its own shortest text, as a double does, so that
    // 1234.567 read into a float32 is 1234.567 and not the double it widens
    // to (1234.5670166015625).
    if (py::isinstance<py::array_t<float>>(array_)) {
      TakeTexts(AppendFloat);
      return;
    }
    // float16 widens exactly, integers up to 2^53 too; a longdouble or a
    // larger integer becomes its nearest double.
    if (!py::isinstance<py::array_t<double>>(array_)) array_ = py::array_t<double, py::array::forcecast>::ensure(array_);
    if (!array_) throw py::error_already_set();
    const char* data = static_cast<const char*>(array_.data());
    strided_ = {data, array_.strides(0), data + array_.strides(1), array_.strides(0),
                static_cast<std::size_t>(array_.shape(0))};
  }

  Indices Thin(const Width& width) const {
    return std::visit(
        [&](const auto& w) {
          if (!texts_.empty()) return kavrin::Thin(std::span<const kavrin::TextPoint>(texts_), w);
          return kavrin::Thin(strided_, w);
        },
        width);
  }

 private:
  // The texts of columns 0 and 1, each as `append` writes an item's text.
  template <class Append>
  void TakeTexts(Append append) {
    const std::size_t n = static_cast<std::size_t>(array_.shape(0));
    const std::size_t size = static_cast<std::size_t>(array_.itemsize());
    const char* data = static_cast<const char*>(array_.data());
    std::vector<std::size_t> ends;
    ends.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
      for (py::ssize_t column = 0; column < 2; ++column) {
        append(data + static_cast<py::ssize_t>(i) * array_.strides(0) + column * array_.strides(1), size, text_);
        ends.push_back(text_.size());
      }
    }
    // The views are made once the text no longer grows.
    texts_.reserve(n);
    std::size_t start = 0;
    auto next = [&](std::size_t k) {
      const std::string_view view(text_.data() + start, ends[k] - start);
      start = ends[k];
      return view;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view x = next(2 * i);
      texts_.push_back({x, next(2 * i + 1)});
    }
  }

  // NumPy's fixed-size strings end at the first NUL that pads them.
  static void AppendBytes(const char* item, std::size_t size, std::string& text) {
    text.append(item, static_cast<std::size_t>(std::find(item, item + size, '\0') - item));
  }

  // A character beyond ASCII is no character of a number: '?' stands for
  // it, so that the text is refused as one.
  static void AppendUnicode(const char* item, std::size_t size, std::string& text) {
    for (std::size_t k = 0; k + 4 <= size; k += 4) {
      char32_t c;
      std::memcpy(&c, item + k, 4);
      if (c == 0) break;
      text.push_back(c < 128 ? static_cast<char>(c) : '?');
    }
  }

  // An infinity or NaN writes "inf" or "nan", which is not a number.
  static void AppendFloat(const char* item, std::size_t, std::string& text) {
    float value;
    std::memcpy(&value, item, sizeof value);
    char digits[32];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  }

  py::array array_;
  kavrin::StridedPoints strided_{nullptr, 0, nullptr, 0, 0};
  std::string text_;
  std::vector<kavrin::TextPoint> texts_;
};

// The indices as an intp array that owns them, without a copy.
py::array_t<py::ssize_t> IndexArray(Indices&& kept) {
  static_assert(sizeof(std::size_t) == sizeof(py::ssize_t));
  auto owned = std::make_unique<Indices>(std::move(kept));
  Indices* indices = owned.get();
  py::capsule owner(indices, [](void* p) { delete static_cast<Indices*>(p); });
  owned.release();
  return py::array_t<py::ssize_t>(static_cast<py::ssize_t>(indices->size()),
                                  reinterpret_cast<const py::ssize_t*>(indices->data()), owner);
}

py::array_t<py::ssize_t> Thin(py::handle xy, py::handle width) {
  const Line line(xy);
  const Width w = TakeWidth(width);
  Indices kept;
  try {
    py::gil_scoped_release unlocked;
    kept = line.Thin(w);
  } catch (const kavrin::Error& e) {
    SetError(e, std::nullopt);
    throw py::error_already_set();
  }
  return IndexArray(std::move(kept));
}

std::size_t UsableCores() {
  const py::module_ os = py::module_::import("os");
  if (py::hasattr(os, "sched_getaffinity")) return py::len(os.attr("sched_getaffinity")(0));
  const py::object count = os.attr("cpu_count")();
  return count.is_none() ? 1 : count.cast<std::size_t>();
}

// Thins lines[0..n-1] on `threads` threads, the caller's among them. A
// thread takes the next line not yet taken; after a line fails, no line
// behind it is started, but every line before it is still thinned, so that
// the failure reported is always that of the first line that fails.
class ManyLines {
 public:
  ManyLines(const std::vector<Line>& lines, const Width& width)
      : lines_(lines), width_(width), kept_(lines.size()), errors_(lines.size()), firstFailure_(lines.size()) {}

  void Run(std::size_t threads) {
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones running do the rest
      }
    }
    Work();
    for (std::thread& helper : helpers) helper.join();
  }

  // The first line that failed, or lines.size().
  std::size_t FirstFailure() const { return firstFailure_.load(); }
  const std::exception_ptr& ErrorOf(std::size_t line) const { return errors_[line]; }
  Indices& KeptOf(std::size_t line) { return kept_[line]; }

 private:
  void Work() {
    for (std::size_t i = next_++; i < lines_.size() && i < firstFailure_.load(); i = next_++) {
      try {
        kept_[i] = lines_[i].Thin(width_);
      } catch (...) {
        errors_[i] = std::current_exception();
        std::size_t first = firstFailure_.load();
        while (i < first && !firstFailure_.compare_exchange_weak(first, i)) {
        }
      }
    }
  }

  const std::vector<Line>& lines_;
  const Width& width_;
  std::vector<Indices> kept_;
  std::vector<std::exception_ptr> errors_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> firstFailure_;
};

py::list ThinMany(py::iterable lines, py::handle width, py::ssize_t threads) {
  if (threads < 0) throw py::value_error("threads must be 0 (all cores) or more, not " + std::to_string(threads));
  const Width w = TakeWidth(width);
  // The width is checked before any line, as for one line: a width that
  // cannot be used is not the fault of a line.
  try {
    std::visit([](const auto& value) { kavrin::Thin(std::span<const kavrin::Point>(), value); }, w);
  } catch (const kavrin::Error& e) {
    SetError(e, std::nullopt);
    throw py::error_already_set();
  }

  std::vector<Line> taken;
  for (py::handle xy : lines) {
    try {
      taken.emplace_back(xy);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
      const std::string message = "line " + std::to_string(taken.size()) + ": " + py::str(e.value()).cast<std::string>();
      if (e.matches(PyExc_TypeError)) throw py::type_error(message);
      throw py::value_error(message);
    } catch (const py::type_error& e) {
      throw py::type_error("line " + std::to_string(taken.size()) + ": " + e.what());
    } catch (const py::value_error& e) {
      throw py::value_error("line " + std::to_string(taken.size()) + ": " + e.what());
    }
  }

  const std::size_t wanted = threads > 0 ? static_cast<std::size_t>(threads) : UsableCores();
  ManyLines many(taken, w);
  {
    py::gil_scoped_release unlocked;
    many.Run(std::max<std::size_t>(1, std::min(wanted, taken.size())));
  }
  if (const std::size_t failed = many.FirstFailure(); failed < taken.size()) {
    try {
      std::rethrow_exception(many.ErrorOf(failed));
    } catch (const kavrin::Error& e) {
      SetError(e, failed);
      throw py::error_already_set();
    }
  }
  py::list result(taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) result[i] = IndexArray(std::move(many.KeptOf(i)));
  return result;
}

}  // namespace

PYBIND11_MODULE(_kavrin, m) {
  m.doc() = "kavrin's thinning of a polyline, exactly as the kavrin command does it.";
  m.attr("__version__") = KAVRIN_VERSION;

  errorType = PyErr_NewExceptionWithDoc("kavrin.Error", R"doc(A line or a width that kavrin refuses; a ValueError.

Attributes
----------
number : int
    The kavrin command's run-time error number for the same points: 205
    when a coordinate, the width or a distance of the pass is too large for
    a stored real (2**127 or more once stored, about 1.7e38); 0 for the
    other causes, which the command does not report as run-time errors.
cause : str
    "too large", "not a number" (a coordinate that is not a number: a text
    the point file's number rule does not read, or an infinity or NaN) or
    "no width" (the width is zero once stored: 0, below about 2.9e-39 in
    magnitude, or a text that is not a number; the command would not thin).
index : int or None
    The 0-based index of the point whose coordinate, or whose distance from
    its channel's line, was refused; None when the width was.
line : int or None
    For thin_many, the 0-based index of the line that failed; None
    otherwise.
)doc",
                                        PyExc_ValueError, nullptr);
  if (!errorType) throw py::error_already_set();
  m.add_object("Error", py::handle(errorType));
  for (const char* name : {"cause", "index", "line"}) py::handle(errorType).attr(name) = py::none();
  py::handle(errorType).attr("number") = 0;

  m.def("thin", &Thin, py::arg("xy"), py::arg("width"), R"doc(Thin out a polyline with kavrin's channel test.

Returns the indices of the points that the kavrin command keeps for a point
file of the same points followed by a terminator word, without its limit of
1300 points:

- fewer than two points: none;
- two points: both when they lie more than 1 apart (a fixed threshold, not
  the width), otherwise none;
- three or more: the first two, the points the channel pass keeps, and the
  last.

Every coordinate, the width and every distance is rounded exactly as the
command rounds it (40-bit stored reals, extended working precision between
them), so every decision is the command's, to the bit, on every machine.

Parameters
----------
xy : array_like of shape (n, 2) or wider
    x in column 0, y in column 1; further columns (a z, a measure) are
    ignored. A list or tuple of pairs is taken as numpy.asarray takes it.
    What each value stands for:

    - float64: the number its shortest round-trip text (repr) writes, so
      1234.567 is what kavrin reads from the text 1234.567 in a point
      file; this holds for every text of up to 15 significant digits, and
      for longer ones except where the double lies exactly halfway between
      two stored values. An array of any strides (a column slice, a
      transposed or reversed array, a view of records) is read in place,
      without a copy.
    - float32: likewise the number its own shortest text writes (a text of
      up to 6 significant digits read into a float32 gives that text's
      value back), not the double it widens to.
    - float16, integers: the double they convert to (exact for float16
      and for integers up to 2**53 in magnitude); longdouble: its nearest
      double.
    - str or bytes (an array of them, or pairs of str): the text, read
      exactly as the point file reads a number token, of any length.

width : float or str
    The channel width. A str is read as the command reads its width
    argument (so "1e$1" is 10); a float stands for its shortest text. A
    negative width keeps every point.

Returns
-------
numpy.ndarray of intp
    The 0-based indices of the points kept, ascending.

Raises
------
kavrin.Error
    A value too large for a stored real (number 205), a coordinate that is
    not a number, or a width that is zero once stored.
TypeError
    xy holds neither numbers nor texts, or width is neither a number nor
    a str.
ValueError
    xy is not of shape (n, 2) or wider.

Examples
--------
>>> import kavrin
>>> kavrin.thin([(0, 0), (10, 0), (20, 0.5), (30, 0), (40, 5), (50, 20), (60, 35)], 1.0)
array([0, 1, 3, 4, 6])
)doc");

  m.def("thin_many", &ThinMany, py::arg("lines"), py::arg("width"), py::arg("threads") = 0,
        R"doc(Thin many polylines with one width, on several threads.

Each line gives what thin(line, width) gives; the lines are thinned on
`threads` threads at once without the interpreter's lock, so other Python
threads run meanwhile. Every line is taken (converted where it must be)
before the thinning starts.

Parameters
----------
lines : iterable of array_like
    Each of them what thin takes as xy.
width : float or str
    The channel width, as for thin.
threads : int, default 0
    The number of threads, the calling one among them; 0 takes one for
    each core this process may run on. Never more threads than lines.

Returns
-------
list of numpy.ndarray of intp
    The indices kept of each line, in the order of the lines.

Raises
------
kavrin.Error
    For the first line (in the order given) that kavrin refuses, its
    `line` attribute the line's index; or for the width (`line` None),
    before any line is thinned.
TypeError, ValueError
    A line that thin would refuse so, named in the message; a negative
    number of threads.

Examples
--------
>>> import numpy as np, kavrin
>>> lines = [np.array([(0, 0), (5, 0.1), (10, 0)]), [(0, 0), (3, 4)]]
>>> kavrin.thin_many(lines, 1.0)
[array([0, 1, 2]), array([0, 1])]
)doc");
}
