#include "services/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "services/service_error.h"

namespace services {

namespace {

bool IsLeadingBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Inside a decimal number a carriage return is a blank as well.
bool IsNumberBlank(char c) {
  return IsLeadingBlank(c) || c == '\r';
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of c as a digit of the base, or -1.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

// Digits of the base from `pos` up to the first character that is not one; no sign, no point.
double BasedValue(const std::string& text, std::size_t pos, int base) {
  double value = 0;
  for (; pos < text.size(); ++pos) {
    int digit = DigitValue(text[pos], base);
    if (digit < 0) {
      break;
    }
    value = value * base + digit;
  }
  return value;
}

double DecimalValue(const std::string& text, std::size_t pos) {
  // The number without its blanks, in the form from_chars reads.
  std::string number;
  bool negative = false;
  bool seen_sign = false;
  bool seen_point = false;
  bool seen_digit = false;
  bool integer_part_nonzero = false;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (IsNumberBlank(c)) {
      continue;
    }
    if ((c == '+' || c == '-') && !seen_sign && !seen_digit && !seen_point) {
      seen_sign = true;
      negative = c == '-';
    } else if (IsDecimalDigit(c)) {
      seen_digit = true;
      if (!seen_point && c != '0') {
        integer_part_nonzero = true;
      }
      number += c;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
      number += c;
    } else {
      break;
    }
  }
  if (!seen_digit) {
    return 0;
  }

  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double: the nearest a double can hold.
    value = integer_part_nonzero ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (value == 0) {
    return 0;  // never a negative zero
  }
  return negative ? -value : value;
}

void RequireNonNegative(int n) {
  if (n < 0) {
    throw ServiceError(kIllegalFunctionCall);
  }
}

}  // namespace

double NumericValue(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && IsLeadingBlank(text[pos])) {
    ++pos;
  }
  if (pos < text.size() && text[pos] == '&') {
    ++pos;
    if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) {
      return BasedValue(text, pos + 1, 16);
    }
    if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) {
      return BasedValue(text, pos + 1, 8);
    }
    return BasedValue(text, pos, 8);
  }
  return DecimalValue(text, pos);
}

std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

int FindText(int start, const std::string& text, const std::string& pattern) {
  if (start <= 0) {
    throw ServiceError(kIllegalFunctionCall);
  }
  if (text.empty() || static_cast<std::size_t>(start) > text.size()) {
    return 0;
  }
  if (pattern.empty()) {
    return start;
  }
  std::size_t found = text.find(pattern, static_cast<std::size_t>(start - 1));
  return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

int FindText(const std::string& text, const std::string& pattern) {
  return FindText(1, text, pattern);
}

std::string SubText(const std::string& text, int start, int count) {
  if (start <= 0) {
    throw ServiceError(kIllegalFunctionCall);
  }
  RequireNonNegative(count);
  std::size_t first = static_cast<std::size_t>(start - 1);
  if (first >= text.size()) {
    return {};
  }
  return text.substr(first, static_cast<std::size_t>(count));
}

std::string LeftText(const std::string& text, int n) {
  RequireNonNegative(n);
  return text.substr(0, static_cast<std::size_t>(n));
}

int CodeOf(const std::string& text) {
  if (text.empty()) {
    throw ServiceError(kIllegalFunctionCall);
  }
  return static_cast<unsigned char>(text[0]);
}

std::string Blanks(int n) {
  RequireNonNegative(n);
  return std::string(static_cast<std::size_t>(n), ' ');
}

std::int64_t RoundHalfEven(double value) {
  // Values beyond the integer range (an absurdly long number in a file) saturate, so the
  // caller's range check rejects them instead of meeting undefined behaviour.
  constexpr double kLimit = 9.2e18;
  if (std::isnan(value) || value >= kLimit) {
    return std::numeric_limits<std::int64_t>::max();
  }
  if (value <= -kLimit) {
    return std::numeric_limits<std::int64_t>::min();
  }
  double floor = std::floor(value);
  double fraction = value - floor;
  auto result = static_cast<std::int64_t>(floor);
  if (fraction > 0.5 || (fraction == 0.5 && result % 2 != 0)) {
    ++result;
  }
  return result;
}

}  // namespace services
