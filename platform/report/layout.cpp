#include "platform/report/layout.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/db/date_time.h"
#include "platform/db/format_routines.h"
#include "platform/report/fonts.h"
#include "platform/report/pipeline.h"
#include "platform/ui/rtf.h"

namespace quintaral::report {
namespace {

double Pt(double mm) { return mm * kPointsPerMm; }

// Ops of one band, relative to the band's top.
struct TBandContent {
  double height = 0;
  TPage ops;  // width/height unused
  // Texts that hold the page total, which is known only at the end.
  std::vector<size_t> pending_totals;
};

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
      StartPage();
      Place(Build(report_.title, nullptr));
      WalkSection(report_.body);
      Place(Build(report_.summary, nullptr));
      FinishPage();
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
    TPipeline* pipeline = nullptr;
    if (!section.pipeline.empty()) {
      pipeline = report_.FindPipeline(section.pipeline);
      if (pipeline == nullptr)
        throw std::runtime_error("El informe " + report_.name + " no tiene el origen de datos " +
                                 section.pipeline);
    }
    if (pipeline == nullptr) {
      Place(Build(section.detail, nullptr));
      if (section.child) WalkChild(section);
      return;
    }
    pipeline->Open();
    try {
      std::vector<TFieldValue> keys;
      auto group_keys = [&] {
        std::vector<TFieldValue> k;
        for (const TGroup& g : section.groups) k.push_back(pipeline->Value(g.field));
        return k;
      };
      if (!pipeline->Eof()) {
        keys = group_keys();
        for (TGroup& g : section.groups) Place(Build(g.header, pipeline));
      }
      while (!pipeline->Eof()) {
        Place(Build(section.detail, pipeline));
        if (section.child) WalkChild(section);
        // Footers show the group that ends, so they are built before moving on.
        std::vector<TBandContent> footers;
        for (TGroup& g : section.groups) footers.push_back(Build(g.footer, pipeline));
        pipeline->Next();
        size_t broken = section.groups.size();
        if (pipeline->Eof()) {
          broken = 0;
        } else {
          std::vector<TFieldValue> now = group_keys();
          for (size_t i = 0; i < now.size(); ++i)
            if (!(now[i] == keys[i])) {
              broken = i;
              break;
            }
          keys = std::move(now);
        }
        for (size_t i = section.groups.size(); i > broken; --i) Place(std::move(footers[i - 1]));
        if (!pipeline->Eof())
          for (size_t i = broken; i < section.groups.size(); ++i)
            Place(Build(section.groups[i].header, pipeline));
      }
    } catch (...) {
      pipeline->Close();
      throw;
    }
    pipeline->Close();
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

  TFieldValue ItemValue(const TItem& item, TPipeline* band_pipeline) const {
    return ItemPipeline(item, band_pipeline)->Value(item.field);
  }

  static QString FormatValue(const TItem& item, const TFieldValue& v) {
    switch (v.kind) {
      case TFieldValue::Kind::Null:
      case TFieldValue::Kind::Blob:
        return {};
      case TFieldValue::Kind::Text:
        return QString::fromStdString(v.text);
      case TFieldValue::Kind::Number:
        if (const TFloatFormatter& f = TReport::FloatFormatter())
          return QString::fromStdString(f(item.display_format, v.number));
        if (item.display_format.empty())
          return QString::fromStdString(quarix::db::FloatToStr(v.number));
        return QString::fromStdString(quarix::db::FormatFloat(item.display_format, v.number));
    }
    return {};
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

  TBandContent Build(const TBand& band, TPipeline* pipeline) {
    TBandContent out;
    out.height = Pt(band.height_mm);
    for (const TItem& item : band.items) {
      const double x = Pt(item.left_mm), y = Pt(item.top_mm);
      const double w = Pt(item.width_mm), h = Pt(item.height_mm);
      double item_bottom = y + h;
      switch (item.kind) {
        case TItemKind::Label:
        case TItemKind::FieldText:
        case TItemKind::SystemValue: {
          QString text;
          bool pending_total = false;
          bool numeric = false;
          double number = 0;
          if (item.kind == TItemKind::Label) {
            text = QString::fromStdString(item.text);
          } else if (item.kind == TItemKind::FieldText) {
            TFieldValue v = ItemValue(item, pipeline);
            text = FormatValue(item, v);
            numeric = v.kind == TFieldValue::Kind::Number;
            number = v.number;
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
                                            : FormatValue(item, ItemValue(item, pipeline));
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
          std::string rtf = item.field.empty() ? item.text : ItemValue(item, pipeline).text;
          double bottom = AddRichText(out, item, x, y, w, rtf);
          if (item.stretch) item_bottom = std::max(item_bottom, bottom);
          break;
        }
        case TItemKind::Picture: {
          std::string bytes =
              item.field.empty() ? item.picture_bytes : ItemValue(item, pipeline).text;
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
    if (c.height <= 0 && c.ops.texts.empty() && c.ops.lines.empty() && c.ops.rects.empty() &&
        c.ops.images.empty())
      return;
    const double area = bottom_ - body_top_;
    if (c.height > bottom_ - y_ + 1e-6 && c.height <= area + 1e-6) NewPage();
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
    TBandContent header = Build(report_.page_header, nullptr);
    if (header.height > bottom_ - top_)
      throw std::runtime_error("La cabecera y el pie de página del informe " + report_.name +
                               " no caben en la página");
    AddToPage(header, y_, left_, -1e30, 1e30);
    y_ += header.height;
    body_top_ = y_;
    // Bands could never be placed (and a tall one would never end) without room.
    if (bottom_ - body_top_ < 1.0)
      throw std::runtime_error("La cabecera y el pie de página del informe " + report_.name +
                               " no dejan sitio en la página");
  }

  void FinishPage() {
    TBandContent footer = Build(report_.page_footer, nullptr);
    AddToPage(footer, bottom_, left_, -1e30, 1e30);
    if (options_.on_page && !options_.on_page(static_cast<int>(pages_.size())))
      throw TLayoutCancelled{};
  }

  void NewPage() {
    FinishPage();
    StartPage();
  }

  TReport& report_;
  const TLayoutOptions& options_;
  QDateTime now_;
  double page_w_, page_h_, top_, left_, footer_h_, bottom_;
  double y_ = 0, body_top_ = 0;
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
