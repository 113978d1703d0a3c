// What the support fax needs from the rest of the program: the sender row
// of the system table Registro, and the program's report set-up. The
// program's data module implements it.
#pragma once

#include <QString>

namespace quintaral::report {
class TReport;
}

namespace quintaral::fax {

// The one row of Registro.
struct TRemite {
  QString nombre;     // NOMBRE, 40
  QString direccion;  // DIRECCION, 40
  QString localidad;  // LOCALIDAD, 30
  QString codpost;    // CODPOST, 5
  QString provincia;  // PROVINCIA, 30
  QString telefono;   // TELEFONO, 10
  QString fax;        // FAX, 10
  QString mail;       // Mail, 25
  bool operator==(const TRemite&) const = default;
};

class TFaxHost {
 public:
  virtual ~TFaxHost() = default;
  virtual TRemite LeeRegistro() = 0;
  // Posts the row; raises with a Spanish message when it cannot.
  virtual void GuardaRegistro(const TRemite& remite) = 0;
  // The program's report set-up for the given device ("dtScreen").
  virtual void PreparaInforme(report::TReport& report, const QString& device) = 0;
};

// The maker's fax number, printed twice on the form.
inline constexpr const char* kFaxBelmarc = "958 00 00 00";

}  // namespace quintaral::fax
