/*
 * Holds the behaviour behind the report's plain data: item and field lookup for band hooks, device
 * names, page size and pipeline search. The number formatter and the RTF reader are kept in single
 * slots shared by all reports.
 */
#include "platform/report/report_model.h"

#include <stdexcept>

#include "platform/report/pipeline.h"

namespace quintaral::report {
namespace {

// Changes only A to Z; accented letters stay as they are.
std::string Lower(const std::string& s) {
  std::string out;
  for (char c : s) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

TFloatFormatter& FormatterSlot() {
  static TFloatFormatter f;
  return f;
}

TRichTextReader& ReaderSlot() {
  static TRichTextReader r;
  return r;
}

}  // namespace

// Returns a reference into items, so a change reaches the copy being placed; of two equal names
// the first wins.
TItem& TBandPrint::Item(const std::string& name) {
  for (TItem& item : items)
    if (item.name == name) return item;
  throw std::runtime_error("La banda no tiene el elemento " + name);
}

TFieldValue TBandPrint::Value(const std::string& field) const {
  if (!reader) throw std::runtime_error("La banda no tiene fila de datos para leer " + field);
  return reader(field);
}

// "dtPrinter" becomes "dtprinter", then "printer". An unknown name leaves *device untouched.
bool ParseDeviceType(const std::string& text, TDeviceType* device) {
  std::string t = Lower(text);
  if (t.rfind("dt", 0) == 0) t = t.substr(2);
  if (t == "screen") {
    *device = TDeviceType::Screen;
    return true;
  }
  if (t == "printer") {
    *device = TDeviceType::Printer;
    return true;
  }
  return false;
}

// The paper is stored upright, so landscape swaps the sides: A4 is 297 mm wide.
double TPageSetup::PageWidthMm() const {
  return orientation == TOrientation::Portrait ? paper_width_mm : paper_height_mm;
}

double TPageSetup::PageHeightMm() const {
  return orientation == TOrientation::Portrait ? paper_height_mm : paper_width_mm;
}

void TReport::AddPipeline(TPipeline* pipeline) { pipelines_.push_back(pipeline); }

// Matches either name regardless of case, in the order added; null when there is none.
TPipeline* TReport::FindPipeline(const std::string& name) const {
  for (TPipeline* p : pipelines_)
    if (Lower(p->name()) == Lower(name) || Lower(p->user_name()) == Lower(name)) return p;
  return nullptr;
}

bool TReport::SetDeviceType(const std::string& text) { return ParseDeviceType(text, &device); }

void TReport::SetFloatFormatter(TFloatFormatter formatter) {
  FormatterSlot() = std::move(formatter);
}
const TFloatFormatter& TReport::FloatFormatter() { return FormatterSlot(); }

void TReport::SetRichTextReader(TRichTextReader reader) { ReaderSlot() = std::move(reader); }
const TRichTextReader& TReport::RichTextReader() { return ReaderSlot(); }

}  // namespace quintaral::report
