#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Text operations with the exact edge rules the program relies on. Texts are byte strings
// of code page 437; positions count from 1. Bad arguments raise ServiceError 5.
namespace services {

// The longest text: 32,767 characters.
constexpr std::size_t kMaxTextLength = 32767;
// A SubText count that takes the rest of any text.
constexpr int kRestOfText = static_cast<int>(kMaxTextLength);

// Leading blanks skipped; "&H"/"&O" prefixes; sign, digits, point, with blanks inside a
// decimal number ignored; 0 without any digit.
double NumericValue(const std::string& text);
std::string UpperCase(const std::string& text);
// Position of pattern in text at start or later; 0 when none.
int FindText(int start, const std::string& text, const std::string& pattern);
int FindText(const std::string& text, const std::string& pattern);
// count characters from start; a count of 32,767 takes the rest.
std::string SubText(const std::string& text, int start, int count);
// The first n characters.
std::string LeftText(const std::string& text, int n);
int CodeOf(const std::string& text);
std::string Blanks(int n);
// Rounds to the nearest integer, halves to the even neighbour (the colour rule).
std::int64_t RoundHalfEven(double value);

}  // namespace services
