#include "platform/report/layout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "platform/db/date_time.h"
#include "platform/db/format_routines.h"
#include "platform/db/rounding.h"
#include "platform/report/fonts.h"
#include "platform/report/pipeline.h"
#include "platform/ui/rtf.h"

namespace quintaral::report {
namespace {

double Pt(double mm) { return mm * kPointsPerMm; }

using quarix::TCurrency;

// A computed item's text, filled in as its band is placed: only then is it
// known which page a line lands on.
struct TComputedText {
  size_t op = 0;
  size_t tally = 0;
  TCalcScope scope = TCalcScope::Listing;
  int level = -1;  // group level; -1: the innermost
  std::string format;
};

// Ops of one band, relative to the band's top.
struct TBandContent {
  double height = 0;
  TPage ops;  // width/height unused
  // Texts that hold the page total, which is known only at the end.
  std::vector<size_t> pending_totals;
  std::vector<TComputedText> computed;
  // What a detail line adds to each tally, counted as the line is placed.
  std::vector<std::pair<size_t, TCurrency>> adds;
  bool hidden = false;  // left out by its hook
};

// The running figures of one computed quantity: a sum of a field, or a count
// of lines, of one pipeline. Amounts are kept as currency so that a column
// of cents adds up exactly.
struct TTally {
  TPipeline* pipeline = nullptr;
  std::string field;
  TCalc calc = TCalc::Sum;
  TCurrency listing = 0;
  TCurrency page = 0;
  std::vector<TCurrency> groups;  // one per group level of its section
};

struct TPageInfo {
  int page = 0;
  bool first = false;
  bool last = false;
};

TCurrency ToCurrency(double v) {
  const double scaled = v * static_cast<double>(quarix::kCurrencyScale);
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
    throw std::runtime_error("Importe fuera de rango en una suma del informe");
  return static_cast<TCurrency>(std::llround(scaled));
}

void AddCurrency(TCurrency& to, TCurrency add) {
  if (__builtin_add_overflow(to, add, &to))
    throw std::runtime_error("Una suma del informe desborda el importe máximo");
}

quarix::TDateTime ToDateTime(const QDateTime& t) {
  quarix::TDateTime date = 0, time = 0;
  quarix::TryEncodeDate(t.date().year(), t.date().month(), t.date().day(), date);
  quarix::TryEncodeTime(t.time().hour(), t.time().minute(), t.time().second(), 0, time);
  return quarix::CombineDateTime(date, time);
}

class TLayoutEngine {
 public:
  TLayoutEngine(TReport& report, const TLayoutOptions& options)
      : report_(report), options_(options) {
    now_ = options.print_time.isValid() ? options.print_time : QDateTime::currentDateTime();
    page_w_ = Pt(report.page.PageWidthMm());
    page_h_ = Pt(report.page.PageHeightMm());
    top_ = Pt(report.page.margin_top_mm);
    left_ = Pt(report.page.margin_left_mm);
    footer_h_ = Pt(report.page_footer.height_mm);
    bottom_ = page_h_ - Pt(report.page.margin_bottom_mm) - footer_h_;
  }

  std::vector<TPage> Run() {
    std::vector<TPipeline*> opened;
    try {
      // Pipelines that print one row (company headers) stay on it throughout.
      for (TPipeline* p : report_.pipelines()) {
        if (p->traversal() == TTraversal::CurrentRow && p->master() == nullptr) {
          p->Open();
          opened.push_back(p);
        }
      }
      body_pipeline_ =
          report_.body.pipeline.empty() ? nullptr : report_.FindPipeline(report_.body.pipeline);
      CollectTallies();
      StartPage();
      Place(Build(report_.title, nullptr));
      placed_body_ = false;  // a group may still start on the title's page
      WalkSection(report_.body);
      Place(Build(report_.summary, nullptr));
      FinishPage(true);
    } catch (...) {
      for (TPipeline* p : opened) p->Close();
      throw;
    }
    for (TPipeline* p : opened) p->Close();
    const int total = static_cast<int>(pages_.size());
    for (auto [page, text] : pending_totals_)
      pages_[page].texts[text].text = PageDescription(static_cast<int>(page) + 1, total);
    return std::move(pages_);
  }

 private:
  void WalkSection(TSection& section) {
    TPipeline* pipeline = SectionPipeline(section);
    if (pipeline == nullptr) {
      Place(Build(section.detail, nullptr));
      if (section.child) WalkChild(section);
      return;
    }
    const size_t levels = section.groups.size();
    const bool footers_read_row = FootersReadRow(section);
    std::vector<std::deque<double>> heights(levels);
    if (std::any_of(section.groups.begin(), section.groups.end(),
                    [](const TGroup& g) { return g.keep_together; }))
      MeasureWalk(section, pipeline, &heights);
    pipeline->Open();
    try {
      std::vector<TFieldValue> keys;
      if (!pipeline->Eof()) {
        keys = GroupKeys(section, pipeline);
        StartGroups(section, pipeline, 0, heights);
      }
      while (!pipeline->Eof()) {
        Place(Build(section.detail, pipeline));
        if (section.child) WalkChild(section);
        // Footers are laid out once the walk knows a group has ended, so they
        // show that group's last line from a copy of it.
        TRowValues last;
        if (footers_read_row) last = pipeline->CopyRow();
        pipeline->Next();
        const size_t broken = BrokenLevel(section, pipeline, &keys);
        for (size_t i = levels; i > broken; --i)
          Place(Build(section.groups[i - 1].footer, pipeline, &last, static_cast<int>(i - 1)));
        if (!pipeline->Eof()) StartGroups(section, pipeline, broken, heights);
      }
    } catch (...) {
      pipeline->Close();
      throw;
    }
    pipeline->Close();
  }

  // Whether a group footer shows fields of its row (or lets a hook read
  // them): only then is each row copied before the walk moves on.
  static bool FootersReadRow(const TSection& section) {
    for (const TGroup& g : section.groups) {
      if (g.footer.before_print) return true;
      for (const TItem& item : g.footer.items)
        if (!item.field.empty() && item.kind != TItemKind::Computed) return true;
    }
    return false;
  }

  TPipeline* SectionPipeline(const TSection& section) const {
    if (section.pipeline.empty()) return nullptr;
    TPipeline* pipeline = report_.FindPipeline(section.pipeline);
    if (pipeline == nullptr)
      throw std::runtime_error("El informe " + report_.name + " no tiene el origen de datos " +
                               section.pipeline);
    return pipeline;
  }

  static std::vector<TFieldValue> GroupKeys(const TSection& section, TPipeline* pipeline) {
    std::vector<TFieldValue> k;
    for (const TGroup& g : section.groups) k.push_back(pipeline->Value(g.field));
    return k;
  }

  // The outermost group level that ended with the row just left (all of
  // them at the end); the number of levels when none did.
  static size_t BrokenLevel(const TSection& section, TPipeline* pipeline,
                            std::vector<TFieldValue>* keys) {
    if (pipeline->Eof()) return 0;
    std::vector<TFieldValue> now = GroupKeys(section, pipeline);
    size_t broken = section.groups.size();
    for (size_t i = 0; i < now.size(); ++i)
      if (!(now[i] == (*keys)[i])) {
        broken = i;
        break;
      }
    *keys = std::move(now);
    return broken;
  }

  // Opens the groups from level `from` inward on the current row: their
  // sums restart, and a group asked to start a page, or to stay whole where
  // it would not fit, moves to a new page unless nothing of the body is on
  // this one yet.
  void StartGroups(TSection& section, TPipeline* pipeline, size_t from,
                   std::vector<std::deque<double>>& heights) {
    for (TTally& t : tallies_)
      if (t.pipeline == pipeline)
        for (size_t i = from; i < t.groups.size(); ++i) t.groups[i] = 0;
    bool new_page = false;
    for (size_t i = from; i < section.groups.size(); ++i) {
      const TGroup& g = section.groups[i];
      if (g.new_page) new_page = true;
      if (g.keep_together && !heights[i].empty()) {
        if (heights[i].front() > bottom_ - y_ + 1e-6) new_page = true;
        heights[i].pop_front();
      }
    }
    if (new_page && placed_body_) NewPage();
    for (size_t i = from; i < section.groups.size(); ++i)
      Place(Build(section.groups[i].header, pipeline, nullptr, static_cast<int>(i)));
  }

  // Walks a section as the layout will, without hooks and without placing
  // anything, and returns its height; with `heights`, also the height of
  // each group of each level in walking order (a group kept together is
  // measured from its bands as designed, stretching text included).
  double MeasureWalk(TSection& section, TPipeline* pipeline,
                     std::vector<std::deque<double>>* heights) {
    auto measure = [&](const TBand& band, TPipeline* p, int level) {
      return Build(band, p, nullptr, level, nullptr, true).height;
    };
    if (pipeline == nullptr) {
      double h = measure(section.detail, nullptr, -1);
      if (section.child) h += MeasureChild(section);
      return h;
    }
    const size_t levels = section.groups.size();
    std::vector<double> open(levels, 0);
    double total = 0;
    auto add = [&](double h, size_t upto) {  // to the levels open up to `upto`
      total += h;
      for (size_t j = 0; j < upto && j < levels; ++j) open[j] += h;
    };
    auto start = [&](size_t from) {
      for (size_t i = from; i < levels; ++i) {
        open[i] = 0;
        add(measure(section.groups[i].header, pipeline, static_cast<int>(i)), i + 1);
      }
    };
    pipeline->Open();
    try {
      std::vector<TFieldValue> keys;
      if (!pipeline->Eof()) {
        keys = GroupKeys(section, pipeline);
        start(0);
      }
      while (!pipeline->Eof()) {
        add(measure(section.detail, pipeline, -1), levels);
        if (section.child) add(MeasureChild(section), levels);
        std::vector<double> footers;
        for (size_t i = 0; i < levels; ++i)
          footers.push_back(measure(section.groups[i].footer, pipeline, static_cast<int>(i)));
        pipeline->Next();
        const size_t broken = BrokenLevel(section, pipeline, &keys);
        for (size_t i = levels; i > broken; --i) {
          add(footers[i - 1], i);
          if (heights) (*heights)[i - 1].push_back(open[i - 1]);
        }
        if (!pipeline->Eof()) start(broken);
      }
    } catch (...) {
      pipeline->Close();
      throw;
    }
    pipeline->Close();
    return total;
  }

  double MeasureChild(TSection& section) {
    double h = Build(section.child_header, nullptr, nullptr, -1, nullptr, true).height;
    h += MeasureWalk(*section.child, SectionPipeline(*section.child), nullptr);
    return h + Build(section.child_footer, nullptr, nullptr, -1, nullptr, true).height;
  }

  // Finds every computed item before the walk, so that each line is added
  // to the figures that will show it.
  void CollectTallies() {
    auto band = [&](const TBand& b, TPipeline* p, size_t levels) {
      for (const TItem& item : b.items)
        if (item.kind == TItemKind::Computed) FindTally(item, p, levels);
    };
    band(report_.title, nullptr, 0);
    band(report_.page_header, nullptr, 0);
    band(report_.page_footer, nullptr, 0);
    band(report_.summary, nullptr, 0);
    for (TSection* s = &report_.body; s != nullptr; s = s->child.get()) {
      TPipeline* p = SectionPipeline(*s);
      for (const TGroup& g : s->groups) {
        band(g.header, p, s->groups.size());
        band(g.footer, p, s->groups.size());
      }
      band(s->detail, p, s->groups.size());
      band(s->child_header, nullptr, 0);
      band(s->child_footer, nullptr, 0);
    }
    // Figures of a section's own pipeline restart with its groups.
    for (TSection* s = &report_.body; s != nullptr; s = s->child.get()) {
      TPipeline* p = s->pipeline.empty() ? nullptr : report_.FindPipeline(s->pipeline);
      for (TTally& t : tallies_)
        if (t.pipeline == p && p != nullptr) t.groups.assign(s->groups.size(), 0);
    }
  }

  // The tally a computed item shows; `create` only while collecting.
  size_t FindTally(const TItem& item, TPipeline* band_pipeline, size_t levels, bool create = true) {
    TPipeline* p = band_pipeline != nullptr ? band_pipeline : body_pipeline_;
    if (!item.pipeline.empty()) p = ItemPipeline(item, band_pipeline);
    if (p == nullptr)
      throw std::runtime_error("El elemento " + item.name + " del informe " + report_.name +
                               " no indica su origen de datos");
    const std::string field = item.calc == TCalc::Count ? std::string() : item.field;
    if (item.calc == TCalc::Sum && field.empty())
      throw std::runtime_error("El elemento " + item.name + " del informe " + report_.name +
                               " no indica el campo que suma");
    for (size_t i = 0; i < tallies_.size(); ++i)
      if (tallies_[i].pipeline == p && tallies_[i].calc == item.calc && tallies_[i].field == field)
        return i;
    if (!create)
      throw std::runtime_error("El elemento " + item.name + " del informe " + report_.name +
                               " cambió lo que calcula durante la impresión");
    TTally t;
    t.pipeline = p;
    t.field = field;
    t.calc = item.calc;
    t.groups.assign(levels, 0);
    tallies_.push_back(std::move(t));
    return tallies_.size() - 1;
  }

  TCurrency TallyValue(const TComputedText& c) const {
    const TTally& t = tallies_[c.tally];
    switch (c.scope) {
      case TCalcScope::Listing:
        return t.listing;
      case TCalcScope::Page:
        return t.page;
      case TCalcScope::Group:
        if (t.groups.empty()) return t.listing;
        if (c.level >= 0 && static_cast<size_t>(c.level) < t.groups.size())
          return t.groups[c.level];
        return t.groups.back();
    }
    return 0;
  }

  // Counts a placed detail line into its figures and fills the computed
  // texts of the band with the figures as they now stand.
  void Settle(TBandContent& c) {
    for (const auto& [index, add] : c.adds) {
      TTally& t = tallies_[index];
      AddCurrency(t.listing, add);
      AddCurrency(t.page, add);
      for (TCurrency& g : t.groups) AddCurrency(g, add);
    }
    c.adds.clear();
    for (const TComputedText& ct : c.computed) {
      const double value =
          static_cast<double>(TallyValue(ct)) / static_cast<double>(quarix::kCurrencyScale);
      TTextOp& op = c.ops.texts[ct.op];
      op.number = value;
      // A count without a picture is its digits; it prints on every line.
      if (ct.format.empty() && tallies_[ct.tally].calc == TCalc::Count)
        op.text = QString::number(TallyValue(ct) / quarix::kCurrencyScale);
      else
        op.text = FormatNumber(ct.format, value);
    }
    c.computed.clear();
  }

  void WalkChild(TSection& section) {
    Place(Build(section.child_header, nullptr));
    WalkSection(*section.child);
    Place(Build(section.child_footer, nullptr));
  }

  TPipeline* ItemPipeline(const TItem& item, TPipeline* band_pipeline) const {
    if (item.pipeline.empty()) {
      if (band_pipeline == nullptr)
        throw std::runtime_error("El elemento " + item.name + " del informe " + report_.name +
                                 " no indica su origen de datos");
      return band_pipeline;
    }
    TPipeline* p = report_.FindPipeline(item.pipeline);
    if (p == nullptr)
      throw std::runtime_error("El informe " + report_.name + " no tiene el origen de datos " +
                               item.pipeline);
    return p;
  }

  // A field of an item; `kept` is the copy of the band's row a group footer
  // reads after the walk has moved on.
  TFieldValue ItemValue(const TItem& item, TPipeline* band_pipeline, const TRowValues* kept) const {
    TPipeline* p = ItemPipeline(item, band_pipeline);
    if (kept != nullptr && p == band_pipeline) return KeptValue(*kept, p, item.field);
    return p->Value(item.field);
  }

  static TFieldValue KeptValue(const TRowValues& kept, TPipeline* p, const std::string& field) {
    TFieldValue v;
    if (!kept.empty() && !FindRowValue(kept, field, &v))
      throw std::runtime_error("El campo " + field + " no existe en el origen de datos " +
                               p->user_name());
    return v;
  }

  static QString FormatValue(const TItem& item, const TFieldValue& v) {
    switch (v.kind) {
      case TFieldValue::Kind::Null:
      case TFieldValue::Kind::Blob:
        return {};
      case TFieldValue::Kind::Text:
        return QString::fromStdString(v.text);
      case TFieldValue::Kind::Number:
        return FormatNumber(item.display_format, v.number);
    }
    return {};
  }

  static QString FormatNumber(const std::string& format, double value) {
    if (const TFloatFormatter& f = TReport::FloatFormatter())
      return QString::fromStdString(f(format, value));
    if (format.empty()) return QString::fromStdString(quarix::db::FloatToStr(value));
    return QString::fromStdString(quarix::db::FormatFloat(format, value));
  }

  void AddTextLine(TBandContent& out, const TItem& item, double x, double y, double w,
                   const QString& text, double line_h, double ascent) {
    TTextOp op;
    op.box = {x, y, w, line_h};
    op.text = text;
    op.font = item.font;
    op.align = item.align;
    op.color = item.color;
    op.baseline = ascent;
    out.ops.texts.push_back(std::move(op));
  }

  // Lays a band out on its own. Its hook runs first, except when only
  // measuring; a detail line's additions to the figures wait for its
  // placement.
  TBandContent Build(const TBand& band, TPipeline* pipeline, const TRowValues* kept = nullptr,
                     int level = -1, const TPageInfo* page = nullptr, bool measure = false) {
    TBandContent out;
    out.height = Pt(band.height_mm);
    if (!measure && band.kind == TBandKind::Detail && pipeline != nullptr) {
      for (size_t i = 0; i < tallies_.size(); ++i) {
        const TTally& t = tallies_[i];
        if (t.pipeline != pipeline) continue;
        if (t.calc == TCalc::Count) {
          out.adds.emplace_back(i, quarix::kCurrencyScale);
        } else {
          TFieldValue v = pipeline->Value(t.field);
          if (v.kind == TFieldValue::Kind::Number) out.adds.emplace_back(i, ToCurrency(v.number));
        }
      }
    }
    const std::vector<TItem>* items = &band.items;
    TBandPrint print;
    if (band.before_print && !measure) {
      // A band that will not fit goes to the next page before its hook
      // runs, so that hooks run in print order (after the page's foot and
      // the next page's header).
      if (band.kind != TBandKind::PageHeader && band.kind != TBandKind::PageFooter) {
        const bool stretches = std::any_of(band.items.begin(), band.items.end(),
                                           [](const TItem& i) { return i.stretch; });
        const double h =
            stretches ? Build(band, pipeline, kept, level, nullptr, true).height : out.height;
        if (h > bottom_ - y_ + 1e-6 && h <= bottom_ - body_top_ + 1e-6) NewPage();
      }
      print.items = band.items;
      if (page != nullptr) {
        print.page = page->page;
        print.first_page = page->first;
        print.last_page = page->last;
      }
      if (pipeline != nullptr)
        print.reader = [pipeline, kept](const std::string& field) {
          return kept != nullptr ? KeptValue(*kept, pipeline, field) : pipeline->Value(field);
        };
      band.before_print(print);
      print.reader = nullptr;
      if (!print.visible) {
        out.hidden = true;
        return out;
      }
      items = &print.items;
    }
    for (const TItem& item : *items) {
      if (!item.visible) continue;
      const double x = Pt(item.left_mm), y = Pt(item.top_mm);
      const double w = Pt(item.width_mm), h = Pt(item.height_mm);
      double item_bottom = y + h;
      switch (item.kind) {
        case TItemKind::Label:
        case TItemKind::FieldText:
        case TItemKind::SystemValue:
        case TItemKind::Computed: {
          QString text;
          bool pending_total = false;
          bool numeric = false;
          double number = 0;
          if (item.kind == TItemKind::Label) {
            text = QString::fromStdString(item.text);
          } else if (item.kind == TItemKind::FieldText) {
            TFieldValue v = ItemValue(item, pipeline, kept);
            text = FormatValue(item, v);
            numeric = v.kind == TFieldValue::Kind::Number;
            number = v.number;
          } else if (item.kind == TItemKind::Computed) {
            numeric = true;
            if (!measure) {
              TComputedText c;
              c.op = out.ops.texts.size();
              c.tally = FindTally(item, pipeline, 0, false);
              c.scope = item.scope;
              c.level = band.kind == TBandKind::Detail ? -1 : level;
              c.format = item.display_format;
              out.computed.push_back(std::move(c));
            }
          } else {
            text = SystemText(item.system_value, &pending_total);
          }
          TTextMetrics m = MeasureLine(item.font);
          double width = w;
          if (item.auto_size) width = std::max(w, TextWidth(item.font, text));
          AddTextLine(out, item, x, y, width, text, std::max(h, m.line_height), m.ascent);
          out.ops.texts.back().numeric = numeric;
          out.ops.texts.back().number = number;
          if (pending_total) out.pending_totals.push_back(out.ops.texts.size() - 1);
          break;
        }
        case TItemKind::Memo: {
          QString text = item.field.empty() ? QString::fromStdString(item.text)
                                            : FormatValue(item, ItemValue(item, pipeline, kept));
          TTextMetrics m = MeasureLine(item.font);
          std::vector<QString> lines = WrapText(item.font, text, w);
          double ly = y;
          size_t max_lines =
              item.stretch ? lines.size()
                           : static_cast<size_t>(std::max(1.0, std::floor(h / m.line_height)));
          for (size_t i = 0; i < lines.size() && i < max_lines; ++i) {
            AddTextLine(out, item, x, ly, w, lines[i], m.line_height, m.ascent);
            ly += m.line_height;
          }
          if (item.stretch) item_bottom = std::max(item_bottom, ly);
          break;
        }
        case TItemKind::RichText: {
          std::string rtf = item.field.empty() ? item.text : ItemValue(item, pipeline, kept).text;
          double bottom = AddRichText(out, item, x, y, w, rtf);
          if (item.stretch) item_bottom = std::max(item_bottom, bottom);
          break;
        }
        case TItemKind::Picture: {
          std::string bytes =
              item.field.empty() ? item.picture_bytes : ItemValue(item, pipeline, kept).text;
          QImage img;
          if (!bytes.empty() && img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                                 static_cast<int>(bytes.size()))) {
            TRectF box{x, y, w, h};
            if (!item.stretch && img.width() > 0 && img.height() > 0) {
              double s = std::min(w / img.width(), h / img.height());
              box.w = img.width() * s;
              box.h = img.height() * s;
            }
            out.ops.images.push_back({box, std::move(img)});
          }
          break;
        }
        case TItemKind::Line: {
          TLineOp op;
          op.width = Pt(item.pen_width_mm);
          op.color = item.color;
          if (item.vertical) {
            op.x1 = op.x2 = x + op.width / 2;
            op.y1 = y;
            op.y2 = y + h;
          } else {
            op.y1 = op.y2 = y + op.width / 2;
            op.x1 = x;
            op.x2 = x + w;
          }
          out.ops.lines.push_back(op);
          break;
        }
        case TItemKind::Shape: {
          TRectOp op;
          op.box = {x, y, w, h};
          op.pen_width = Pt(item.pen_width_mm);
          op.pen_color = item.color;
          op.filled = item.filled;
          op.fill_color = item.fill_color;
          out.ops.rects.push_back(op);
          break;
        }
      }
      out.height = std::max(out.height, item_bottom);
    }
    return out;
  }

  // Rich text is turned into lines of styled runs so every exporter sees text.
  double AddRichText(TBandContent& out, const TItem& item, double x, double y, double w,
                     const std::string& rtf) {
    if (rtf.empty()) return y;
    QTextDocument doc;
    doc.setDefaultFont(MeasureFont(item.font));
    doc.setDocumentMargin(0);
    // The program reads RTF with the window platform's reader; tests may
    // hand in another that fills the document.
    if (const TRichTextReader& read = TReport::RichTextReader())
      read(rtf, doc);
    else
      quarix::RtfToDocument(QByteArray::fromStdString(rtf), doc);
    // Layout is in points; the document's own layout uses its paint device's
    // resolution, so give it a 72 dpi one.
    QImage dev(1, 1, QImage::Format_RGB32);
    dev.setDotsPerMeterX(2835);
    dev.setDotsPerMeterY(2835);
    doc.documentLayout()->setPaintDevice(&dev);
    doc.setTextWidth(w);
    double bottom = y;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
      QTextLayout* tl = block.layout();
      QPointF origin = doc.documentLayout()->blockBoundingRect(block).topLeft();
      for (int li = 0; li < tl->lineCount(); ++li) {
        QTextLine line = tl->lineAt(li);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
          QTextFragment frag = it.fragment();
          if (!frag.isValid()) continue;
          int fstart = frag.position() - block.position();
          int fend = fstart + frag.length();
          int s = std::max(fstart, line.textStart());
          int e = std::min(fend, line.textStart() + line.textLength());
          if (s >= e) continue;
          QString text = frag.text().mid(s - fstart, e - s);
          text.replace(QChar::LineSeparator, ' ');
          QTextCharFormat cf = frag.charFormat();
          TFontSpec font = item.font;
          QFont f = cf.font();
          if (!f.families().isEmpty()) font.family = f.families().first().toStdString();
          if (f.pointSizeF() > 0) font.size_pt = f.pointSizeF();
          font.bold = f.bold();
          font.italic = f.italic();
          font.underline = f.underline();
          TTextOp op;
          double x0 = line.cursorToX(s);
          double x1 = line.cursorToX(e);
          op.box = {x + origin.x() + x0, y + origin.y() + line.y(), std::max(0.0, x1 - x0),
                    line.height()};
          op.text = text;
          op.font = font;
          op.color = cf.foreground().style() == Qt::NoBrush
                         ? item.color
                         : static_cast<std::uint32_t>(cf.foreground().color().rgb() & 0xFFFFFF);
          op.baseline = line.ascent();
          out.ops.texts.push_back(std::move(op));
        }
        bottom = std::max(bottom, y + origin.y() + line.y() + line.height());
      }
    }
    return bottom;
  }

  QString SystemText(TSystemValue v, bool* pending_total) {
    const quarix::TDateTime now = ToDateTime(now_);
    switch (v) {
      case TSystemValue::PrintDate:
        return QString::fromStdString(quarix::db::DateToStr(now));
      case TSystemValue::PrintTime:
        return QString::fromStdString(quarix::db::TimeToStr(now));
      case TSystemValue::PrintDateTime:
        return QString::fromStdString(quarix::db::DateToStr(now) + ' ' +
                                      quarix::db::TimeToStr(now));
      case TSystemValue::PageNumber:
        return QString::number(pages_.size());
      case TSystemValue::PageDescription:
        *pending_total = true;
        return PageDescription(static_cast<int>(pages_.size()), 0);
    }
    return {};
  }

  void AddToPage(TBandContent& c, double dy, double dx, double from, double to) {
    TPage& page = pages_.back();
    // An op belongs to the slice its top falls in.
    auto in_slice = [&](double top) { return top >= from - 1e-6 && top < to - 1e-6; };
    for (size_t i = 0; i < c.ops.texts.size(); ++i) {
      TTextOp op = c.ops.texts[i];
      if (!in_slice(op.box.y)) continue;
      op.box.x += dx;
      op.box.y += dy;
      page.texts.push_back(std::move(op));
      if (std::find(c.pending_totals.begin(), c.pending_totals.end(), i) != c.pending_totals.end())
        pending_totals_.emplace_back(pages_.size() - 1, page.texts.size() - 1);
    }
    for (TLineOp op : c.ops.lines) {
      if (!in_slice(std::min(op.y1, op.y2))) continue;
      op.x1 += dx;
      op.x2 += dx;
      op.y1 += dy;
      op.y2 += dy;
      page.lines.push_back(op);
    }
    for (TRectOp op : c.ops.rects) {
      if (!in_slice(op.box.y)) continue;
      op.box.x += dx;
      op.box.y += dy;
      page.rects.push_back(op);
    }
    for (const TImageOp& img : c.ops.images) {
      if (!in_slice(img.box.y)) continue;
      TImageOp op = img;
      op.box.x += dx;
      op.box.y += dy;
      page.images.push_back(std::move(op));
    }
  }

  void Place(TBandContent c) {
    if (c.hidden || (c.height <= 0 && c.ops.texts.empty() && c.ops.lines.empty() &&
                     c.ops.rects.empty() && c.ops.images.empty())) {
      Settle(c);  // a line left out still counts
      return;
    }
    const double area = bottom_ - body_top_;
    if (c.height > bottom_ - y_ + 1e-6 && c.height <= area + 1e-6) NewPage();
    Settle(c);
    placed_body_ = true;
    if (c.height <= bottom_ - y_ + 1e-6) {
      AddToPage(c, y_, left_, -1e30, 1e30);
      y_ += c.height;
      return;
    }
    // Taller than a page: cut it where the ops allow and go on on new pages.
    double from = -1e30;
    double offset = 0;  // band position printed at the current y
    while (true) {
      double room = bottom_ - y_;
      double cut = offset + room;
      // Move the cut up so no op that starts before it ends after it.
      double best = cut;
      auto fix = [&](double top, double bottom) {
        if (top < cut && bottom > cut + 1e-6 && top > offset + 1e-6) best = std::min(best, top);
      };
      for (const TTextOp& op : c.ops.texts) fix(op.box.y, op.box.bottom());
      for (const TImageOp& op : c.ops.images) fix(op.box.y, op.box.bottom());
      if (best <= offset + 1e-6) best = cut;  // nothing fits whole: cut anyway
      bool last = c.height <= best + 1e-6;
      AddToPage(c, y_ - offset, left_, from, last ? 1e30 : best);
      if (last) {
        y_ += c.height - offset;
        return;
      }
      from = best;
      offset = best;
      NewPage();
    }
  }

  void StartPage() {
    TPage page;
    page.width = page_w_;
    page.height = page_h_;
    pages_.push_back(std::move(page));
    y_ = top_;
    body_top_ = top_;
    placed_body_ = false;
    const int number = static_cast<int>(pages_.size());
    const TPageInfo info{number, number == 1, false};
    TBandContent header = Build(report_.page_header, nullptr, nullptr, -1, &info);
    Settle(header);
    if (header.height > bottom_ - top_)
      throw std::runtime_error("La cabecera y el pie de página del informe " + report_.name +
                               " no caben en la página");
    if (!header.hidden) {
      AddToPage(header, y_, left_, -1e30, 1e30);
      y_ += header.height;
    }
    body_top_ = y_;
    // Bands could never be placed (and a tall one would never end) without room.
    if (bottom_ - body_top_ < 1.0)
      throw std::runtime_error("La cabecera y el pie de página del informe " + report_.name +
                               " no dejan sitio en la página");
  }

  // The foot of the last page is built after the summary, so its hook knows
  // the page is the last.
  void FinishPage(bool last) {
    const int number = static_cast<int>(pages_.size());
    const TPageInfo info{number, number == 1, last};
    TBandContent footer = Build(report_.page_footer, nullptr, nullptr, -1, &info);
    Settle(footer);
    if (!footer.hidden) AddToPage(footer, bottom_, left_, -1e30, 1e30);
    for (TTally& t : tallies_) t.page = 0;
    if (options_.on_page && !options_.on_page(static_cast<int>(pages_.size())))
      throw TLayoutCancelled{};
  }

  void NewPage() {
    FinishPage(false);
    StartPage();
  }

  TReport& report_;
  const TLayoutOptions& options_;
  QDateTime now_;
  double page_w_, page_h_, top_, left_, footer_h_, bottom_;
  double y_ = 0, body_top_ = 0;
  bool placed_body_ = false;  // a band of the body is on this page
  TPipeline* body_pipeline_ = nullptr;
  std::vector<TTally> tallies_;
  std::vector<TPage> pages_;
  std::vector<std::pair<size_t, size_t>> pending_totals_;
};

}  // namespace

QString PageDescription(int page, int pages) {
  return QString("Página %1 de %2").arg(page).arg(pages);
}

std::vector<TPage> LayoutReport(TReport& report, const TLayoutOptions& options) {
  TLayoutEngine engine(report, options);
  return engine.Run();
}

}  // namespace quintaral::report
