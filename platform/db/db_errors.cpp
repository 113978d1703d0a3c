/*
 * Turns data-access failures into exceptions whose text carries the name of the component
 * concerned. The formatting variant builds its text first and then goes through the plain one, so
 * the prefix is added in one place.
 */
#include "platform/db/db_errors.h"

#include "platform/db/component.h"

namespace quarix::db {

void Abort() { throw EAbort(); }

std::string FormatMessage(std::string_view format, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char k = format[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 's' || k == 'd') {
        // Once the arguments are used up, a further placeholder leaves nothing in the text.
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + message);
  }
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<std::string> args,
                      const TComponent* component) {
  DatabaseError(FormatMessage(format, args), component);
}

}  // namespace quarix::db
