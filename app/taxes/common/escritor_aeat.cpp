/*
 * Writes the fixed-width work file of a return and makes sure that a failure leaves none behind.
 * `Escribe` clears the old file and runs the model's callback, which starts a record with
 * `Registro`, fills its fields and may add rows with `Siguiente`. The open row lives in
 * `registro_` until `Graba` posts it, either when another record starts or at the end. The field
 * methods check widths and NIFs and throw, and `Escribe` turns the exception into a refusal with
 * its text. They use `registro_` unchecked, so `Registro` must come first.
 */
#include "app/taxes/common/escritor_aeat.h"

#include <QString>
#include <filesystem>
#include <system_error>

#include "app/data/funciones_aeat.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "engine/components/disk_files.h"
#include "platform/db/charset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace fs = std::filesystem;

std::string FicheroTrabajoAEAT(const std::string& rutaAEAT) {
  // The name carries no model, year or quarter, so the returns written to one folder share this
  // file and the next one replaces it.
  return SystemPath(Utf8ToCp1252(rutaAEAT + "/Modelo.txt"));
}

std::string FicheroTrabajoAEAT() { return FicheroTrabajoAEAT(DM->RutaAEAT); }

std::string NIFNoAdmitido(const std::string& valor) {
  const std::string aviso = NIFIncorrecto(valor);
  if (aviso.empty()) return "";
  return aviso +
         " La A.E.A.T. no admite el modelo con él: corríjalo antes de generar el modelo "
         "oficial.";
}

// An empty answer means that it fits. With `ancho` 9, a number of 9 characters passes and one of
// 10 gives the message; `titular`, when given, says whose number it is.
std::string NIFNoCabe(const std::string& valor, int ancho, const std::string& titular) {
  const std::string numero = ControlNIF(valor).Numero;
  if (static_cast<int>(numero.size()) <= ancho) return "";
  return "El N.I.F. " + numero + (titular.empty() ? "" : " " + titular) +
         " no cabe en el modelo, que admite " + std::to_string(ancho) + " caracteres";
}

TEscritorAEAT::TEscritorAEAT(std::string fichero) : fichero_(std::move(fichero)) {}

TEscritorAEAT::~TEscritorAEAT() {
  // Writing left unfinished leaves no file behind, as a failed one does.
  if (registro_) Abandona();
}

TResultadoAEAT TEscritorAEAT::Escribe(const std::function<void(TEscritorAEAT&)>& escribe) {
  fichero_ = SystemPath(Utf8ToCp1252(fichero_));
  std::error_code ec;
  fs::remove(fichero_, ec);
  // Records appended to an earlier file would be presented with it.
  if (fs::exists(fichero_, ec))
    return TResultadoAEAT::Rechazo("Error: no se ha podido eliminar el fichero temporal " +
                                   Cp1252ToUtf8(fichero_));
  try {
    escribe(*this);
    // The last record has no successor to post it, so it is posted here, inside the `try`, where a
    // failed write still removes the file.
    if (registro_) Graba();
    return TResultadoAEAT::Hecho();
  } catch (const EDesbordamientoAEAT& e) {
    Abandona();
    return TResultadoAEAT::Rechazo(e.what());
  } catch (const ENIFIncorrectoAEAT& e) {
    Abandona();
    return TResultadoAEAT::Rechazo(e.what());
  } catch (const std::exception& e) {
    Abandona();
    return TResultadoAEAT::Rechazo("No se puede grabar el fichero " + Cp1252ToUtf8(fichero_) +
                                   ": " + e.what());
  }
}

// Runs from the destructor too, where an escaping exception would end the program; hence the
// catch-all and the `error_code` form of `remove`. The data set is released first, because Windows
// does not delete a file that is held open.
void TEscritorAEAT::Abandona() {
  if (registro_) {
    try {
      registro_->Cancel();
      registro_->Close();
    } catch (...) {
      // The file goes below in any case.
    }
    registro_.reset();
  }
  std::error_code ec;
  fs::remove(fichero_, ec);
}

void TEscritorAEAT::Registro(const std::vector<std::string>& esquema, bool finDeLinea) {
  // Posts and closes the previous record, so records of different designs can follow one another
  // in the same file.
  if (registro_) Graba();
  std::vector<std::string> campos = esquema;
  // The design must end in a line-break field of width 2, which is dropped from the schema. Blank
  // lines at the end are skipped, then the text after "=" is trimmed: "X= 2 " gives "2" and
  // passes, while "X=12" or a line without "=" throws.
  if (finDeLinea) {
    while (!campos.empty() && campos.back().find_first_not_of(" \t") == std::string::npos)
      campos.pop_back();
    const std::size_t igual = campos.empty() ? std::string::npos : campos.back().find('=');
    std::string ancho = igual == std::string::npos ? "" : campos.back().substr(igual + 1);
    ancho.erase(0, ancho.find_first_not_of(' '));
    ancho.erase(ancho.find_last_not_of(' ') + 1);
    if (ancho != "2")
      throw std::invalid_argument("El último campo del diseño no es el fin de línea");
    campos.pop_back();
  }
  auto ds = std::make_unique<TFixedFormatDataSet>();
  ds->SetFileName(fichero_);
  ds->SetFileMustExist(false);
  ds->SetSchema(campos);
  ds->Open();
  ds->Append();
  // Kept once the data set is open with a row begun; if a step above throws, `registro_` stays
  // empty and `Abandona` has just the file to remove.
  registro_ = std::move(ds);
}

void TEscritorAEAT::Texto(const std::string& campo, const std::string& valor) {
  db::TField* f = registro_->FieldByName(campo);
  if (valor.empty())
    f->Clear();
  else
    f->SetAsString(valor);
}

void TEscritorAEAT::Mayusculas(const std::string& campo, const std::string& valor) {
  // In UTF-8 a letter such as "ñ" takes two bytes and in Cp1252 one, so the capitals are made
  // there and the text is converted back.
  Texto(campo, Cp1252ToUtf8(UpperCase(Utf8ToCp1252(valor))));
}

void TEscritorAEAT::NIF(const std::string& campo, const std::string& valor) {
  if (const std::string aviso = NIFNoAdmitido(valor); !aviso.empty())
    throw ENIFIncorrectoAEAT(aviso);
  // Exactly the number judged: no separator or country prefix shifts it, and
  // a DNI's leading zeros are back. One that does not fit would be cut.
  const int ancho = registro_->FieldByName(campo)->Size();
  if (const std::string noCabe = NIFNoCabe(valor, ancho); !noCabe.empty())
    throw ENIFIncorrectoAEAT(noCabe + ": corríjalo antes de generar el modelo oficial.");
  Texto(campo, ControlNIF(valor).Numero);
}

void TEscritorAEAT::Cifra(const std::string& campo, const std::string& texto) {
  db::TField* f = registro_->FieldByName(campo);
  // A figure that is too wide is stopped before it reaches the field, since cutting digits would
  // declare another amount. With a `Size()` of 5, "12345" is stored and "123456" is not.
  if (static_cast<int>(texto.size()) > f->Size()) DesbordamientoAEAT();
  f->SetAsString(texto);
}

void TEscritorAEAT::Importe(const std::string& campo, double valor) {
  Cifra(campo, ImporteAEAT(valor));
}

void TEscritorAEAT::Numero(const std::string& campo, int enteros, int decimales, double valor) {
  Cifra(campo, NumeroAEAT(enteros, decimales, valor));
}

void TEscritorAEAT::NumeroSigno(const std::string& campo, int enteros, int decimales,
                                double valor) {
  Cifra(campo, NumeroSignoAEAT(enteros, decimales, valor));
}

// Ends the current row and begins another of the same design. It belongs between two rows and not
// after the last, because `Graba` posts whichever row is open.
void TEscritorAEAT::Siguiente() {
  if (!registro_) throw std::logic_error("No hay ningún registro empezado");
  for (db::TField* f : registro_->Fields().List())
    if (f->IsNull()) f->Clear();
  registro_->Post();
  registro_->Append();
}

void TEscritorAEAT::Graba() {
  if (!registro_) return;
  for (db::TField* f : registro_->Fields().List())
    if (f->IsNull()) f->Clear();
  registro_->Post();
  // Moved out after `Post`: if posting throws, `registro_` is still set and `Abandona` can cancel
  // it. From here on the record counts as finished, and the destructor will not remove the file.
  auto ds = std::move(registro_);
  ds->Close();
}

}  // namespace quarix::app
