// The banded report: page setup, bands and the items printed in them. A
// report is plain data; `TReportLayout` turns it into pages and the devices
// and exporters draw those pages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/pipeline.h"

class QTextDocument;

namespace quintaral::report {

enum class TDeviceType { Screen, Printer };

// Accepts the device names the program's reports use: "Screen", "Printer",
// the enumeration spellings "dtScreen"/"dtPrinter", in any case.
bool ParseDeviceType(const std::string& text, TDeviceType* device);

enum class TOrientation { Portrait, Landscape };

struct TPageSetup {
  TOrientation orientation = TOrientation::Portrait;
  double paper_width_mm = 210.0;  // A4, given for the portrait orientation
  double paper_height_mm = 297.0;
  double margin_left_mm = 6.35;
  double margin_top_mm = 6.35;
  double margin_right_mm = 6.35;
  double margin_bottom_mm = 6.35;

  double PageWidthMm() const;
  double PageHeightMm() const;
};

enum class THAlign { Left, Center, Right };

struct TFontSpec {
  std::string family = "Arial";
  double size_pt = 10.0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

enum class TItemKind {
  Label,        // fixed caption
  FieldText,    // one field of a pipeline, with an optional display format
  Memo,         // multi-line text, from a field or fixed; wraps and grows
  RichText,     // RTF, from a field or fixed; wraps and grows
  Picture,      // image held in a BLOB field (or fixed bytes)
  Line,         // horizontal or vertical line along the item's box
  Shape,        // rectangle frame, optionally filled
  SystemValue,  // print date/time, page number, page description
  Computed,     // a sum of a numeric field or a count of lines, see TItem::calc
};

enum class TSystemValue { PrintDate, PrintTime, PrintDateTime, PageNumber, PageDescription };

// What a computed item adds up: the values of its field (nulls add nothing)
// or the detail lines of its pipeline (nulls included).
enum class TCalc { Sum, Count };

// Which lines a computed item covers. In a group footer, Group is the group
// that footer closes, elsewhere the innermost group. On a detail line every
// scope runs: the lines so far, this one included. Page restarts after each
// page foot; Listing in a page footer is the carry from the first page to
// the end of that page. The lines are those of the item's pipeline, else of
// its band's, else of the body's.
enum class TCalcScope { Group, Page, Listing };

struct TItem {
  TItemKind kind = TItemKind::Label;
  std::string name;
  double left_mm = 0, top_mm = 0, width_mm = 0, height_mm = 0;

  std::string text;            // caption, fixed memo text or fixed RTF
  std::string pipeline;        // data pipeline name (empty: the band's)
  std::string field;           // field name in that pipeline
  std::string display_format;  // number picture such as ",0.00;-,0.00"

  TFontSpec font;
  THAlign align = THAlign::Left;
  std::uint32_t color = 0x000000;  // 0xRRGGBB of text and lines
  bool auto_size = false;          // a label widens to its text
  bool stretch = false;            // memo/rich text grow the band; picture fills its box

  TSystemValue system_value = TSystemValue::PageNumber;

  bool vertical = false;       // lines: vertical instead of horizontal
  double pen_width_mm = 0.25;  // lines and shapes
  bool filled = false;         // shapes
  std::uint32_t fill_color = 0xFFFFFF;
  std::string picture_bytes;  // fixed picture when no field is given

  // Computed items: the figure, its scope; printed through display_format.
  TCalc calc = TCalc::Sum;
  TCalcScope scope = TCalcScope::Listing;
  // Hooks hide an item for one placement (a VAT line whose base is 0).
  bool visible = true;
};

class TBandPrint;
// Called once for every placement of a band, in print order, before the
// band is drawn; it may change the copies of the band's items or hide it.
using TBeforePrint = std::function<void(TBandPrint& band)>;

enum class TBandKind { Title, PageHeader, GroupHeader, Detail, GroupFooter, PageFooter, Summary };

struct TBand {
  TBand() = default;
  explicit TBand(TBandKind k, double height = 5.0) : kind(k), height_mm(height) {}

  TBandKind kind = TBandKind::Detail;
  double height_mm = 5.0;
  std::vector<TItem> items;
  TBeforePrint before_print;  // lets a listing set texts and colours per line
};

// The band being placed, as its before-print hook sees it. Changes hold for
// this placement only; the next one starts again from the band's design.
class TBandPrint {
 public:
  std::vector<TItem> items;  // the band's items, to change or hide
  bool visible = true;       // false leaves the whole band out of the page
  // The page's number and whether it is the first, for page headers and
  // footers; whether it is the last is known to the page footer only.
  int page = 0;
  bool first_page = false;
  bool last_page = false;

  // The item named `name`; throws std::runtime_error when there is none, so
  // a misspelt name in a listing fails loudly instead of printing wrongly.
  TItem& Item(const std::string& name);
  // A field of the band's current row (for a group footer, the group's last
  // line); throws when the band has no row or the field does not exist.
  TFieldValue Value(const std::string& field) const;

  std::function<TFieldValue(const std::string&)> reader;  // set by the layout
};

// A group breaks when the value of its field in the detail pipeline changes.
struct TGroup {
  std::string field;
  bool new_page = false;       // each group starts on a page of its own
  bool keep_together = false;  // a group that fits on a page is not split
  TBand header{TBandKind::GroupHeader};
  TBand footer{TBandKind::GroupFooter};
};

// The rows of one pipeline with their bands. A detail band may hold a child
// section over a detail pipeline; the child is printed after every row of
// its parent (master-detail).
struct TSection {
  std::string pipeline;
  std::vector<TGroup> groups;
  TBand detail{TBandKind::Detail};
  std::unique_ptr<TSection> child;
  TBand child_header{TBandKind::GroupHeader, 0};  // before the child's rows
  TBand child_footer{TBandKind::GroupFooter, 0};  // after them
};

// Formats a number with a display picture; the program sets the one of its
// data-access layer so reports show amounts exactly as the windows do.
using TFloatFormatter = std::function<std::string(const std::string& format, double value)>;
// Reads RTF into a text document (the window platform's reader).
using TRichTextReader = std::function<void(const std::string& rtf, QTextDocument& document)>;

class TReport {
 public:
  TReport() = default;
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  std::string name = "Informe";
  std::string document_name;
  std::string printer_name = "Default";
  TDeviceType device = TDeviceType::Screen;
  bool show_search_dialog = false;
  bool keep_printer_setup = false;
  // Preview settings the program's report preparation hands to the window.
  bool preview_maximized = false;
  int preview_zoom_percent = 0;  // 0: whole page

  TPageSetup page;
  TBand title{TBandKind::Title, 0};
  TBand page_header{TBandKind::PageHeader, 0};
  TBand page_footer{TBandKind::PageFooter, 0};
  TBand summary{TBandKind::Summary, 0};
  TSection body;  // detail rows; an empty pipeline prints the detail band once

  // Pipelines are owned by the caller and must outlive the printing.
  void AddPipeline(TPipeline* pipeline);
  TPipeline* FindPipeline(const std::string& name) const;
  const std::vector<TPipeline*>& pipelines() const { return pipelines_; }

  // Sets the device from its name; false leaves it as it was.
  bool SetDeviceType(const std::string& text);

  static void SetFloatFormatter(TFloatFormatter formatter);
  static const TFloatFormatter& FloatFormatter();
  static void SetRichTextReader(TRichTextReader reader);
  static const TRichTextReader& RichTextReader();

 private:
  std::vector<TPipeline*> pipelines_;
};

}  // namespace quintaral::report
