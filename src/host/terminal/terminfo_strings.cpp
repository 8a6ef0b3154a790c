/*
 * Expands terminfo's parameterised strings, a small stack language, and strips the delay marks
 * from plain ones. Run copies ordinary bytes and hands the character after each % to Operation,
 * which pushes, pops, skips or prints. The methods share one read position, at_, which each leaves
 * just past what it used, and one stack of integers. Malformed input is never reported: operands
 * not there count as 0, and an operation cut short by the end of the string is dropped.
 */
#include "host/terminal/terminfo_strings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

constexpr int kParameterCount = 9;
constexpr int kVariableCount = 26;
constexpr std::size_t kStackDepth = 32;  // far deeper than any description nests
constexpr int kNulStandIn = 0200;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

class Expansion {
 public:
  // Parameters past the ninth are ignored; those not given stay 0.
  Expansion(std::string_view format, std::initializer_list<int> parameters, std::string* out)
      : format_(format), out_(out) {
    int i = 0;
    for (const int p : parameters) {
      if (i == kParameterCount)
        break;
      parameters_[i++] = p;
    }
  }

  // With "\x1b[3%p1%dm" and the parameter 4, %p1 pushes 4 and %d pops and prints it, giving
  // "\x1b[34m". A lone % at the very end is copied as text.
  void Run() {
    while (at_ < format_.size()) {
      const char c = format_[at_++];
      if (c != '%' || at_ >= format_.size()) {
        out_->push_back(c);
        continue;
      }
      Operation(format_[at_++]);
    }
  }

 private:
  void Push(int value) {
    // A push onto a full stack is dropped, which keeps depth_ within the array.
    if (depth_ < kStackDepth)
      stack_[depth_++] = value;
  }
  // An empty stack gives 0, as the terminfo library's does.
  int Pop() { return depth_ > 0 ? stack_[--depth_] : 0; }

  void Operation(char op) {
    switch (op) {
      case '%':
        out_->push_back('%');
        return;
      case 'c': {
        // A NUL would end the string in C: the terminfo library sends 0200 instead.
        const int value = Pop();
        out_->push_back(static_cast<char>(value == 0 ? kNulStandIn : value));
        return;
      }
      case 'p':
        if (at_ < format_.size()) {
          // The digit counts from 1, so %p1 is index 0. Anything outside 1 to 9 pushes 0, which
          // keeps the stack in step.
          const int index = format_[at_++] - '1';
          Push(index >= 0 && index < kParameterCount ? parameters_[index] : 0);
        }
        return;
      case 'P':
      case 'g':
        Variable(op == 'P');
        return;
      // %'x' pushes the code of the character; a closing quote that is not there is tolerated.
      case '\'':
        if (at_ < format_.size())
          Push(static_cast<unsigned char>(format_[at_++]));
        if (at_ < format_.size() && format_[at_] == '\'')
          ++at_;
        return;
      case '{':
        Constant();
        return;
      case 'l':
        Pop();
        Push(0);
        return;
      // Makes positions counted from 0 count from 1: 4 and 9 become 5 and 10. It changes the
      // parameters themselves, so only a %p that comes later sees it.
      case 'i':
        ++parameters_[0];
        ++parameters_[1];
        return;
      // Only marks for Skip to find; the choice itself is made at %t and %e.
      case '?':
      case ';':
        return;
      case 't':
        if (Pop() == 0)
          Skip(/*to_else=*/true);
        return;
      // Running into %e means the part before it was taken, so the rest is skipped. In
      // "%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;" 3 gives "33" and stops here, while 12 fails the
      // test, lands after %e and gives "94".
      case 'e':
        Skip(/*to_else=*/false);
        return;
      case '!':
        Push(Pop() == 0 ? 1 : 0);
        return;
      case '~':
        Push(~Pop());
        return;
      default:
        break;
    }
    if (Binary(op))
      return;
    // Not an operation, so it begins a print format: step back to let Print read this character as
    // a flag, a digit or the conversion.
    --at_;
    Print();
  }

  // The operator is checked before anything is popped, since a false return sends Operation on to
  // Print, which needs the value still on the stack.
  bool Binary(char op) {
    switch (op) {
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '<':
      case '>':
      case 'A':
      case 'O':
        break;
      default:
        return false;
    }
    // The right operand was pushed last and comes off first: 12, 8 and %- give 4.
    const int right = Pop();
    const int left = Pop();
    switch (op) {
      case '+':
        Push(left + right);
        break;
      case '-':
        Push(left - right);
        break;
      case '*':
        Push(left * right);
        break;
      case '/':
        Push(right != 0 ? left / right : 0);
        break;
      case 'm':
        Push(right != 0 ? left % right : 0);
        break;
      case '&':
        Push(left & right);
        break;
      case '|':
        Push(left | right);
        break;
      case '^':
        Push(left ^ right);
        break;
      case '=':
        Push(left == right ? 1 : 0);
        break;
      case '<':
        Push(left < right ? 1 : 0);
        break;
      case '>':
        Push(left > right ? 1 : 0);
        break;
      case 'A':
        Push(left != 0 && right != 0 ? 1 : 0);
        break;
      default:  // 'O'
        Push(left != 0 || right != 0 ? 1 : 0);
        break;
    }
    return true;
  }

  // %Pa pops into a variable and %ga pushes it. Small and capital letters have separate slots; any
  // other name is read and ignored, with the stack untouched.
  void Variable(bool set) {
    if (at_ >= format_.size())
      return;
    const char name = format_[at_++];
    int* slot = nullptr;
    if (name >= 'a' && name <= 'z') {
      slot = &dynamic_[name - 'a'];
    } else if (name >= 'A' && name <= 'Z') {
      slot = &static_[name - 'A'];
    }
    if (slot == nullptr)
      return;
    if (set) {
      *slot = Pop();
    } else {
      Push(*slot);
    }
  }

  // Reads on from after the opening brace: %{255} pushes 255, and no digits push 0.
  void Constant() {
    int value = 0;
    while (at_ < format_.size() && IsDigit(format_[at_]))
      value = value * 10 + (format_[at_++] - '0');
    if (at_ < format_.size() && format_[at_] == '}')
      ++at_;
    Push(value);
  }

  // Past the part of a condition not taken: to the matching %e (when the test failed) or
  // to the matching %;. Nested conditions are stepped over whole.
  void Skip(bool to_else) {
    int level = 0;
    while (at_ < format_.size()) {
      // Reading % and the next character as a pair keeps the e of "%%e" from passing for an else.
      if (format_[at_++] != '%' || at_ >= format_.size())
        continue;
      const char op = format_[at_++];
      if (op == '?') {
        ++level;
      } else if (op == ';') {
        // This ends the search for an else as well, so a condition without one goes on after its
        // %;.
        if (level == 0)
          return;
        --level;
      } else if (op == 'e' && level == 0 && to_else) {
        return;
      }
    }
  }

  // %[[:]flags][width[.precision]][doxXs], as printf.
  void Print() {
    std::string conversion_format = "%";
    // The colon lets - and + be flags: without it Binary takes them, so %:-5d is the way to pad on
    // the right.
    if (at_ < format_.size() && format_[at_] == ':')
      ++at_;
    while (at_ < format_.size() && (format_[at_] == '-' || format_[at_] == '+' ||
                                    format_[at_] == '#' || format_[at_] == ' ')) {
      conversion_format.push_back(format_[at_++]);
    }
    while (at_ < format_.size() && (IsDigit(format_[at_]) || format_[at_] == '.'))
      conversion_format.push_back(format_[at_++]);
    if (at_ >= format_.size())
      return;
    const char conversion = format_[at_++];
    const int value = Pop();
    std::array<char, 64> text{};
    int length = 0;
    if (conversion == 'd' || conversion == 'o' || conversion == 'x' || conversion == 'X') {
      conversion_format.push_back(conversion);
      length = std::snprintf(text.data(), text.size(), conversion_format.c_str(), value);
    } else if (conversion == 's') {
      conversion_format.push_back('s');
      const std::string number = std::to_string(value);
      length = std::snprintf(text.data(), text.size(), conversion_format.c_str(), number.c_str());
    } else {
      return;  // not a conversion: dropped, as the terminfo library does
    }
    if (length > 0) {
      // snprintf returns the full length even when it cut the text: a width of 100 returns 100,
      // but only 63 characters are in `text`.
      out_->append(text.data(),
                   std::min<std::size_t>(static_cast<std::size_t>(length), text.size() - 1));
    }
  }

  std::string_view format_;
  std::string* out_;
  std::size_t at_ = 0;
  std::array<int, kParameterCount> parameters_{};
  std::array<int, kStackDepth> stack_{};
  std::size_t depth_ = 0;
  std::array<int, kVariableCount> dynamic_{};
  std::array<int, kVariableCount> static_{};
};

}  // namespace

// Only a complete mark is removed: "a$<5>b" becomes "ab", while "$<x>" stays. The look ahead moves
// j alone, so after a failed match the $ is copied and the scan goes on with the next byte.
std::string WithoutPadding(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      // $< digits [.digit] [*] [/] >
      std::size_t j = i + 2;
      bool digits = false;
      while (j < text.size() && (IsDigit(text[j]) || text[j] == '.')) {
        digits = digits || IsDigit(text[j]);
        ++j;
      }
      while (j < text.size() && (text[j] == '*' || text[j] == '/'))
        ++j;
      if (digits && j < text.size() && text[j] == '>') {
        i = j + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

void AppendExpanded(std::string_view format, std::initializer_list<int> parameters,
                    std::string* out) {
  Expansion(format, parameters, out).Run();
}

}  // namespace host
