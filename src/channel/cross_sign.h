// The sign of a cross product of two differences of stored coordinates,
// exactly: the predicate the hull of the probes is built and searched with.
#pragma once

#include <cmath>

namespace kavrin {

// sign((qx - px) * (sy - ry) - (qy - py) * (sx - rx)): 1, 0 or -1, exactly,
// for any stored coordinates (doubles of 40 significant bits, 0 or 2^-128
// to 2^127 in magnitude).
//
// In plain double first. Each difference, each product and the subtraction
// round once, so the computed value lies within (3 + 16 * 2^-53) 2^-53
// (|ux vy| + |uy vx|) of the true one (the bound of Shewchuk's orientation
// test, whose four differences are independent as these are); beyond it the
// sign is certain. Nothing here can overflow (the differences stay below
// 2^128) or come near the denormals (they are multiples of 2^-167, the
// products of 2^-334), so the bound holds throughout. Otherwise, which is
// mostly for points exactly on one line, ExactCrossSign decides.
int ExactCrossSign(double px, double py, double qx, double qy, double rx, double ry, double sx, double sy);

inline int CrossSign(double px, double py, double qx, double qy, double rx, double ry, double sx, double sy) {
  const double ux = qx - px, uy = qy - py, vx = sx - rx, vy = sy - ry;
  const double left = ux * vy, right = uy * vx;
  const double cross = left - right;
  constexpr double relative = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;
  const double bound = relative * (std::fabs(left) + std::fabs(right));
  if (cross > bound) return 1;
  if (-cross > bound) return -1;
  return ExactCrossSign(px, py, qx, qy, rx, ry, sx, sy);
}

}  // namespace kavrin
