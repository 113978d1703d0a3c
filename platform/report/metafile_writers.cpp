#include "platform/report/export.h"
#include "platform/report/writers.h"

namespace quintaral::report {

void WriteEmf(const TPage&, QIODevice&) {
  throw TExportError("La exportación a EMF aún no está disponible");
}

void WriteWmf(const TPage&, QIODevice&) {
  throw TExportError("La exportación a WMF aún no está disponible");
}

}  // namespace quintaral::report
