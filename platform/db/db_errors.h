// Raising data-access errors, the silent abort, conversion and update errors.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/database_error.h"

namespace quarix::db {

class TComponent;

// The silent exception: it ends an operation without a message; the
// application's handler ignores it.
class EAbort : public std::runtime_error {
 public:
  EAbort() : std::runtime_error("Operation aborted") {}
};

[[noreturn]] void Abort();

// A text that could not be read as a number, a date or another typed value.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The error of a provider update: the engine's code and the previous
// error's code travel with the message.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::string message, std::string context, int error_code, int previous_error)
      : EDatabaseError(std::move(message)),
        context_(std::move(context)),
        error_code_(error_code),
        previous_error_(previous_error) {}
  const std::string& Context() const noexcept { return context_; }
  int ErrorCode() const noexcept { return error_code_; }
  int PreviousError() const noexcept { return previous_error_; }

 private:
  std::string context_;
  int error_code_;
  int previous_error_;
};

// Replaces each "%s" or "%d" of format with the next argument, in order;
// "%%" gives one '%'.
std::string FormatMessage(std::string_view format, std::initializer_list<std::string> args);

// Raises EDatabaseError; with a named component the text is prefixed with
// its name, a colon and a space.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string> args,
                                   const TComponent* component = nullptr);

}  // namespace quarix::db
