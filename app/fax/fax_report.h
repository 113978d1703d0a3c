// The fax form: A4 with a framed header (destination, title, sender), the
// user's rich text as the body and three footer lines.
#pragma once

#include <QByteArray>

#include "app/fax/fax_host.h"
#include "platform/report/report_model.h"

namespace quintaral::fax {

// Lays the form out in `report` with the sender and the RTF text.
void BuildFaxReport(report::TReport& report, const TRemite& remite, const QByteArray& rtf);

}  // namespace quintaral::fax
