// The silent abort: an exception that ends an operation on purpose, such as
// when the user answers "stop" to a hook. The application catches it and
// shows no message.
#pragma once

#include <exception>

namespace quarix {

class EQuarixAbort : public std::exception {
 public:
  const char* what() const noexcept override;
};

[[noreturn]] void SilentAbort();

}  // namespace quarix
