/*
 * Does calendar arithmetic and date conversion, and tells the user about dates or ranges that
 * can't be used. TDateTime values are taken apart and built through TryDecodeDate and
 * TryEncodeDate, and the text conversions return an empty string when those fail. The checks show
 * their own message and return the verdict, so a caller only has to stop.
 */
#include "app/data/funciones_fechas.h"

#include <QDate>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {

bool Bisiesto(int ano) { return (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
int DiasMes(int ano, int mes) {
  static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return mes == 2 && Bisiesto(ano) ? 29 : dias[mes - 1];
}

}  // namespace

int DiasAno(int ano) { return Bisiesto(ano) ? 366 : 365; }

int DiasTrimestre(int ano, int trimestre) {
  if (trimestre < 1 || trimestre > 4) return 0;
  // Quarter 4 starts at month 10. For quarter 1 of 2016 the sum is 31 + 29 + 31 = 91.
  const int primero = 3 * (trimestre - 1) + 1;
  return DiasMes(ano, primero) + DiasMes(ano, primero + 1) + DiasMes(ano, primero + 2);
}

int TrimestreDeFecha(TDateTime fecha) {
  int y = 0, m = 0, d = 0;
  TryDecodeDate(fecha, y, m, d);
  return m <= 3 ? 1 : m <= 6 ? 2 : m <= 9 ? 3 : 4;
}

std::string FechaFiltro(const std::string& fecha) {
  int d = 0, m = 0, y = 0, leidos = 0;
  // %n stores how many characters were read; comparing it with the length refuses text with a
  // tail, such as "1/2/14x".
  if (std::sscanf(fecha.c_str(), "%d/%d/%d%n", &d, &m, &y, &leidos) != 3 ||
      leidos != static_cast<int>(fecha.size()))
    return "";
  const std::size_t barra = fecha.rfind('/');
  // The century is added by the number of characters typed, not by the value: "49" becomes 2049
  // and "50" becomes 1950, while "0014" stays year 14.
  if (fecha.size() - barra - 1 <= 2) y += y < 50 ? 2000 : 1900;
  TDateTime r = 0;
  // Encoding is done only to refuse days that don't exist, such as 31/02.
  if (!TryEncodeDate(y, m, d, r)) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string FechaAAAAMMDD(TDateTime fecha) {
  int y = 0, m = 0, d = 0;
  if (!TryDecodeDate(fecha, y, m, d)) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
  return buf;
}

QDate AQDate(TDateTime fecha) {
  int y = 0, m = 0, d = 0;
  TryDecodeDate(fecha, y, m, d);
  return QDate(y, m, d);
}

TDateTime ADate(const QDate& dia) {
  TDateTime r = 0;
  TryEncodeDate(dia.year(), dia.month(), dia.day(), r);
  return r;
}

std::string NombreMes(int mes) {
  static const char* const nombres[] = {"ENERO",      "FEBRERO", "MARZO",     "ABRIL",
                                        "MAYO",       "JUNIO",   "JULIO",     "AGOSTO",
                                        "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
  return mes >= 1 && mes <= 12 ? nombres[mes - 1] : "";
}

bool FechaVacia(TDateTime fecha) {
  // Negative values count as empty; 0 passes as a date.
  if (fecha >= 0) return false;
  MessageDlg(QStringLiteral("Atención"), QStringLiteral("Fecha vacía o incorrecta"),
             TMsgDlgType::mtWarning, mbOK);
  return true;
}

bool ValidaFechas(TDateTime desde, TDateTime hasta) {
  if (desde <= hasta) return true;
  Beep();
  MessageDlg(QStringLiteral("Atención"), QStringLiteral("Fecha Desde mayor que Fecha Hasta"),
             TMsgDlgType::mtWarning, mbOK);
  return false;
}

// Takes the finished comparison, so the ValidaValores template needs only operator< from its type
// and the message stays here.
bool ValidaValoresOrden(bool desdeMayor) {
  if (!desdeMayor) return true;
  Beep();
  MessageDlg(QStringLiteral("Atención"), QStringLiteral("Valor Desde mayor que Valor Hasta"),
             TMsgDlgType::mtWarning, mbOK);
  return false;
}

}  // namespace quarix::app
