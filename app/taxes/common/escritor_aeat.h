// The record writer of the tax agency's files: every return builds its
// record file through it, record by record, into the work file of the open
// year's tax-agency folder. It is the one place where a value that does not
// fit its field ends the writing: a record with an amount shifted by one
// position would be refused by the agency, or worse, read wrongly, so no
// partial file is ever left for the print program or a presentation copy.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/taxes/common/fixed_format_dataset.h"

namespace quarix::app {

// What became of a record file: written whole, or refused with the reason
// in words for the user. The writer shows nothing itself; the window that
// asked for the file shows the reason.
struct TResultadoAEAT {
  bool Escrito = false;
  std::string Error;

  static TResultadoAEAT Hecho() { return {true, {}}; }
  static TResultadoAEAT Rechazo(std::string motivo) { return {false, std::move(motivo)}; }
  explicit operator bool() const { return Escrito; }
};

// The work file RutaAEAT + "/Modelo.txt" of the tax-agency folder, found
// whatever the letter case it was written in ("Modelo.TXT" is the same file).
std::string FicheroTrabajoAEAT(const std::string& rutaAEAT);
// The same for the open year (DM->RutaAEAT).
std::string FicheroTrabajoAEAT();

// Why the agency refuses a file carrying this Spanish number, whose check
// character is wrong; empty for a right, a foreign or an empty number.
std::string NIFNoAdmitido(const std::string& valor);
// Why an identity number cannot go into a record field `ancho` characters
// wide as it was judged ("El N.I.F. X de `titular` no cabe ..."): a foreign
// number is not judged by the Spanish rule, but cutting it would send the
// agency someone else's number. Empty when it fits.
std::string NIFNoCabe(const std::string& valor, int ancho, const std::string& titular = {});

class TEscritorAEAT {
 public:
  explicit TEscritorAEAT(std::string fichero);
  ~TEscritorAEAT();
  TEscritorAEAT(const TEscritorAEAT&) = delete;
  TEscritorAEAT& operator=(const TEscritorAEAT&) = delete;

  const std::string& Fichero() const { return fichero_; }

  // Deletes an earlier file and runs `escribe`, which writes the records.
  // Written when the whole file is on disk. An earlier file that cannot be
  // deleted, a value that does not fit or a file that cannot be written ends
  // the writing: the partly written file is deleted and the outcome carries
  // the reason. No message box is shown.
  TResultadoAEAT Escribe(const std::function<void(TEscritorAEAT&)>& escribe);

  // Starts a record of the layout: schema lines "C1=2", "C2=13", ... in
  // record order. With `finDeLinea` the layout's last field, two characters,
  // is the line end: the record stops before it and CR LF follows, so the
  // record keeps the length of its layout. A record started and not saved
  // is saved when the next one starts and when `escribe` returns.
  void Registro(const std::vector<std::string>& esquema, bool finDeLinea = false);
  // Text as given (UTF-8), in Windows-1252: cut to the field, padded with
  // blanks; a character outside the code page becomes "?".
  void Texto(const std::string& campo, const std::string& valor);
  // The same, upper-cased by the fixed case table ("Peña" -> "PEÑA").
  void Mayusculas(const std::string& campo, const std::string& valor);
  // An identity number, its letters and digits alone; a Spanish one whose
  // check character is wrong ends the writing naming it: the agency refuses
  // the whole file.
  void NIF(const std::string& campo, const std::string& valor);
  // ImporteAEAT, NumeroAEAT and NumeroSignoAEAT of the value; a text longer
  // than the field is an overflow too.
  void Importe(const std::string& campo, double valor);
  void Numero(const std::string& campo, int enteros, int decimales, double valor);
  void NumeroSigno(const std::string& campo, int enteros, int decimales, double valor);
  // Saves the record: the fields not written become blanks, so the line is
  // as long as the record, and the file is written.
  void Graba();
  // Saves the record and starts the next one of the same layout in the
  // same open file: a long run of records of one kind (the declared persons
  // of an annual return) is written out once, by the Graba of the last.
  void Siguiente();

  // The dataset of the record being written (null between records).
  TFixedFormatDataSet* RegistroActual() const { return registro_.get(); }

 private:
  void Cifra(const std::string& campo, const std::string& texto);
  void Abandona();

  std::string fichero_;
  std::unique_ptr<TFixedFormatDataSet> registro_;
};

}  // namespace quarix::app
