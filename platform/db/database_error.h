// The exception of the data-access layer. It depends on nothing else, so
// that the engine's own error can derive from it and every handler of
// data-access errors also catches engine failures.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace quarix::db {

class EDatabaseError : public std::exception {
 public:
  explicit EDatabaseError(std::string message)
      : message_(std::make_shared<const std::string>(std::move(message))) {}

  // UTF-8 text as the user sees it.
  const char* what() const noexcept override { return message_ ? message_->c_str() : ""; }
  std::string Message() const { return what(); }

 protected:
  // For derived errors that build their text themselves and override what().
  EDatabaseError() = default;

 private:
  std::shared_ptr<const std::string> message_;
};

}  // namespace quarix::db
