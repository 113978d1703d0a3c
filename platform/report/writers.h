// The file writers behind the export routines. Each writes laid-out pages
// to an open device and throws TExportError on failure.
#pragma once

#include <QIODevice>
#include <QImage>
#include <vector>

#include "platform/report/page.h"
#include "platform/report/report_model.h"

namespace quintaral::report {

void WritePdf(const TReport& report, const std::vector<TPage>& pages, QIODevice& out);
void WriteHtml(const TReport& report, const std::vector<TPage>& pages, bool xhtml, QIODevice& out);
void WriteRtf(const TReport& report, const std::vector<TPage>& pages, QIODevice& out);
void WriteXls(const TReport& report, const std::vector<TPage>& pages, QIODevice& out);
void WriteGif(const QImage& image, QIODevice& out);
void WriteJpeg(const QImage& image, QIODevice& out, int quality = 90);
void WriteBmp(const QImage& image, QIODevice& out);
void WriteEmf(const TPage& page, QIODevice& out);
void WriteWmf(const TPage& page, QIODevice& out);

// Writes all of `data` or throws.
void WriteAll(QIODevice& out, const char* data, qint64 size);

}  // namespace quintaral::report
