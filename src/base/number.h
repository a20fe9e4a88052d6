// Numbers given as option values: one reader for every program, in two
// modes.
//
// Strict (every option of the tools, tamarisk-mpi's own options, the Python
// keywords): the whole text is a decimal number within the option's bounds,
// or it is refused with one message form that names the option:
//   NAME wants a whole number from LO to HI, not 'TEXT'
//   NAME wants a number of at least LO: 'TEXT' is out of range
// Lenient (the trainer's own options, whose reading is fixed): the number
// the text starts with, read as atoi / strtod read it, 0 when it starts with
// none; the caller warns about what was ignored.
#pragma once

#include <string>

namespace tamarisk {

// What the start of a text holds as a number.
struct NumberScan {
  double real = 0;      // the value read as a real number
  long long whole = 0;  // the value read as a whole number
  bool digits = false;  // the text starts with a number
  bool rest = false;    // more text follows the number
  bool overflow = false;  // the number lies beyond the type's range
};
NumberScan ScanNumber(const char *text, bool whole);

// Strict reading. Empty when `text` is a number of the kind wanted within
// [low, high] (then `value` holds it), else the message. A `high` of
// LLONG_MAX or DBL_MAX means no upper bound; with `below_high` a real
// number must stay under `high` ("from 0 to below 1").
std::string ReadWholeNumber(const std::string &name, const std::string &text, long long low, long long high,
                            long long &value);
std::string ReadRealNumber(const std::string &name, const std::string &text, double low, double high, double &value,
                           bool below_high = false);

}  // namespace tamarisk
