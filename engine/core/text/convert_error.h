// The conversion error: raised by the readers of fixed and caller-format
// text forms when a text does not hold a value of the wanted kind.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quarix {

class EConvertError : public std::exception {
 public:
  explicit EConvertError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Builds "'<text>' <tail>", e.g. "'2024-02-30' is not a valid date".
inline EConvertError MakeConvertError(std::string_view text, std::string_view tail) {
  std::string m;
  m.reserve(text.size() + tail.size() + 3);
  m += '\'';
  m += text;
  m += "' ";
  m += tail;
  return EConvertError(std::move(m));
}

}  // namespace quarix
