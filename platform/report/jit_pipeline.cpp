/*
 * Serves rows by index through a caller's callback, from record 0 until the record count is
 * reached. The end state is the index equal to the count.
 */
#include "platform/report/jit_pipeline.h"

#include <strings.h>

namespace quintaral::report {

TJITPipeline::TJITPipeline(std::string name, std::string user_name, std::vector<std::string> fields)
    : TPipeline(std::move(name), std::move(user_name)), fields_(std::move(fields)) {}

bool TJITPipeline::DoFirst() {
  record_ = 0;
  return count_ > 0;
}

bool TJITPipeline::DoNext() {
  if (record_ < count_) ++record_;
  return record_ < count_;
}

bool TJITPipeline::DoHasCurrentRow() const { return record_ < count_; }

// Names match without regard to case, and the callback receives the declared spelling. False means
// an unknown field; a known one without row or callback yields a default value.
bool TJITPipeline::DoValue(const std::string& field, TFieldValue* value) const {
  for (const std::string& f : fields_) {
    if (strcasecmp(f.c_str(), field.c_str()) != 0) continue;
    *value = get_ && record_ < count_ ? get_(record_, f) : TFieldValue{};
    return true;
  }
  return false;
}

void TJITPipeline::DoCopyRow(TRowValues* row) const {
  for (const std::string& f : fields_) {
    TFieldValue v;
    DoValue(f, &v);
    row->emplace_back(f, v);
  }
}

}  // namespace quintaral::report
