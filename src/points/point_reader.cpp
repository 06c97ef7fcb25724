#include "points/point_reader.h"

#include <string_view>

#include "points/number_text.h"

namespace kavrin {

namespace {

constexpr int ControlZ = 26;
constexpr int PhysicalEnd = -1;

bool IsSeparator(int byte) { return byte >= 0 && byte <= 32 && byte != ControlZ; }
bool IsTokenByte(int byte) { return byte > 32; }

class ByteStream {
 public:
  explicit ByteStream(ByteReader& file) : file_(file) {}

  int Peek() {
    if (next_ == size_) {
      size_ = file_.ReadSome(buffer_.data(), buffer_.size());
      next_ = 0;
      if (size_ == 0) return PhysicalEnd;
    }
    return static_cast<unsigned char>(buffer_[next_]);
  }
  void Advance() { ++next_; }

  // The token bytes that follow in the buffer, consumed; empty once the
  // next byte ends the token.
  std::string_view TakeTokenBytes() {
    if (Peek() == PhysicalEnd) return {};
    const std::size_t begin = next_;
    while (next_ < size_ && IsTokenByte(static_cast<unsigned char>(buffer_[next_]))) ++next_;
    return {buffer_.data() + begin, next_ - begin};
  }

 private:
  ByteReader& file_;
  std::array<char, 65536> buffer_;
  std::size_t next_ = 0;
  std::size_t size_ = 0;
};

enum class Got { Number, EndOfData, NotANumber };

struct Token {
  Got got;
  Working value = 0.0L;
};

// The next token, with the separators before it consumed. The whole token
// is converted, however long: keeping only a prefix could silently change
// its value, and NumberToken takes it in constant memory. Its ending byte
// (a separator, ^Z, the end) is not consumed.
Token NextToken(ByteStream& in) {
  while (IsSeparator(in.Peek())) in.Advance();
  if (!IsTokenByte(in.Peek())) return {Got::EndOfData};  // ^Z or the physical end
  NumberToken number;
  for (std::string_view bytes = in.TakeTokenBytes(); !bytes.empty(); bytes = in.TakeTokenBytes()) {
    number.Append(bytes);
  }
  const ParsedNumber parsed = number.Value();
  if (!parsed.ok) return {Got::NotANumber};
  return {Got::Number, parsed.value};
}

struct Record {
  StoredReal x, y;
  bool failed = false;  // a token of the record was not a number
  bool complete = false;  // x and y were both read
};

// Once a token of the record has failed, its later values are 0 and nothing
// more is consumed, so the rest of the file is never looked at.
Record ReadRecord(ByteStream& in) {
  Record record;
  StoredReal values[3];
  int read = 0;
  for (StoredReal& value : values) {
    const Token token = NextToken(in);
    if (token.got == Got::NotANumber) {
      record.failed = true;
      return record;
    }
    if (token.got == Got::EndOfData) break;
    value = Store(token.value, where::StorePointValue);
    ++read;
  }
  record.x = values[0];
  record.y = values[1];
  record.complete = read >= 2;
  return record;
}

}  // namespace

void ReadPoints(ByteReader& file, PointStore& store) {
  ByteStream in(file);
  int count = 0;
  store.ReadFailed = false;
  for (;;) {
    if (count == MaxPoints) {
      // The store is full; what follows may only be the end of the data or
      // a terminator word. A further number would be dropped in silence.
      const Token next = NextToken(in);
      if (next.got == Got::Number) throw FatalError(error::TooManyPoints, where::PointStoreFull);
      store.ReadFailed = next.got == Got::NotANumber;
      break;
    }
    const Record record = ReadRecord(in);
    if (record.failed) {
      store.ReadFailed = true;
      break;
    }
    if (!record.complete) break;  // the empty remainder, or a record cut short
    ++count;
    store.X[static_cast<std::size_t>(count)] = record.x;
    store.Y[static_cast<std::size_t>(count)] = record.y;
  }
  store.PointCount = static_cast<std::int16_t>(count);
}

}  // namespace kavrin
