// Standard error, as a program that shows its progress there needs to know
// it: whether a person watches it, and how wide their terminal is.
#pragma once

namespace kavrin {

bool StandardErrorIsTerminal();
// The terminal's width in columns; 0 when it does not say.
int StandardErrorColumns();

}  // namespace kavrin
