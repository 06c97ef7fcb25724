// One way out for every failure of the run.
//
// A fatal error is thrown where it happens, carrying its run-time error
// number and the location of the failing operation, and is turned into the
// "Runtime error" line and the exit status in exactly one place (Run).
// Nothing here talks to the host: the stores of the library throw these too.
#pragma once

#include <cstdint>
#include <string>

namespace kavrin {

// The location printed in the error line as SSSS:OOOO. Each failing
// operation has its own, so a report names what failed.
struct Location {
  std::uint16_t segment;
  std::uint16_t offset;
  friend constexpr bool operator==(Location, Location) = default;
};

namespace where {
inline constexpr Location Store{0x0001, 0x0010};
// Memory can run out at any allocation; none is singled out.
inline constexpr Location OutOfMemory{0x0001, 0x0020};
inline constexpr Location StoreWidth{0x0002, 0x0010};
inline constexpr Location OpenInput{0x0002, 0x0020};
inline constexpr Location CloseInput{0x0002, 0x0030};
inline constexpr Location CreateOutput{0x0002, 0x0040};
inline constexpr Location WriteOutput{0x0002, 0x0050};
inline constexpr Location CloseOutput{0x0002, 0x0060};
inline constexpr Location ReplaceOutput{0x0002, 0x0070};
inline constexpr Location StoreTwoPointLength{0x0002, 0x0080};
inline constexpr Location ReadInput{0x0003, 0x0010};
inline constexpr Location StorePointValue{0x0003, 0x0020};
inline constexpr Location PointStoreFull{0x0003, 0x0030};
inline constexpr Location StoreLenFJ{0x0004, 0x0010};
inline constexpr Location StoreLenAF{0x0004, 0x0020};
inline constexpr Location StoreNegCos{0x0004, 0x0030};
inline constexpr Location StoreDistance{0x0004, 0x0040};
}  // namespace where

// The run-time error numbers the program reports.
namespace error {
inline constexpr int FileNotFound = 2;
inline constexpr int PathNotFound = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int InvalidHandle = 6;
inline constexpr int DiskRead = 100;
inline constexpr int DiskWrite = 101;
inline constexpr int WriteProtected = 150;
inline constexpr int DriveNotReady = 152;
inline constexpr int WriteFault = 160;
inline constexpr int GeneralFailure = 162;
inline constexpr int TooManyPoints = 201;
inline constexpr int OutOfMemory = 203;
inline constexpr int Overflow = 205;
inline constexpr int InvalidOperation = 207;
}  // namespace error

class FatalError {
 public:
  FatalError(int number, Location where) : number_(number), where_(where) {}
  int Number() const { return number_; }
  Location Where() const { return where_; }

 private:
  int number_;
  Location where_;
};

// "Runtime error 205 at 0004:0010." followed by CR LF.
std::string FatalErrorLine(const FatalError& e);

}  // namespace kavrin
