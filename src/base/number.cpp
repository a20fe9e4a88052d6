/*
 * Turns option text into numbers and words the refusals. ScanNumber converts the leading number
 * and records what it met without judging it; the two strict readers test those flags and the
 * bounds, then either store the value and return an empty string, or return a message and leave
 * the value untouched.
 */
#include "base/number.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tamarisk {

NumberScan ScanNumber(const char *text, bool whole) {
  NumberScan s;
  char *end = nullptr;
  // strtoll and strtod never reset errno, so an ERANGE left from earlier would pass for an
  // overflow here.
  errno = 0;
  if (whole) {
    s.whole = strtoll(text, &end, 10);
    s.real = static_cast<double>(s.whole);
  } else {
    s.real = strtod(text, &end);
  }
  s.overflow = errno == ERANGE;
  s.digits = end != text;
  s.rest = *end != 0;
  return s;
}

namespace {

std::string Number(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// What the option wants, for its message.
std::string Wanted(const std::string &name, const char *kind, const std::string &low, const std::string &high) {
  return name + " wants a " + kind + (high.empty() ? " of at least " + low : " from " + low + " to " + high);
}

std::string Refusal(const std::string &wanted, const std::string &text, bool in_form) {
  return in_form ? wanted + ": '" + text + "' is out of range" : wanted + ", not '" + text + "'";
}

}  // namespace

std::string ReadWholeNumber(const std::string &name, const std::string &text, long long low, long long high,
                            long long &value) {
  const NumberScan s = ScanNumber(text.c_str(), true);
  const std::string wanted =
      Wanted(name, "whole number", std::to_string(low), high == LLONG_MAX ? "" : std::to_string(high));
  // Form is tested before range: with bounds 1 to 10, 50x is refused as not a number, 50 as out of
  // range.
  if (!s.digits || s.rest) return Refusal(wanted, text, false);
  if (s.overflow || s.whole < low || s.whole > high) return Refusal(wanted, text, true);
  value = s.whole;
  return "";
}

std::string ReadRealNumber(const std::string &name, const std::string &text, double low, double high, double &value,
                           bool below_high) {
  const NumberScan s = ScanNumber(text.c_str(), false);
  const std::string wanted =
      Wanted(name, "number", Number(low), high >= DBL_MAX ? "" : (below_high ? "below " : "") + Number(high));
  // strtod accepts "nan", which is refused here as malformed text.
  if (!s.digits || s.rest || std::isnan(s.real)) return Refusal(wanted, text, false);
  const bool under = below_high ? s.real < high : s.real <= high;
  // "inf" is refused here even without an upper bound, since infinity exceeds DBL_MAX.
  if (s.overflow || !(s.real >= low && under)) return Refusal(wanted, text, true);
  value = s.real;
  return "";
}

}  // namespace tamarisk
