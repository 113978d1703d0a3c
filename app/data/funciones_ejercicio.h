// Routines on the open company-year of the data module: quarters of the open
// year, date limits, small queries on the book and the clients, and the
// configuration file of the data root.
#pragma once

#include <string>

#include "platform/db/dataset.h"
#include "platform/db/date_time.h"

namespace quarix::app {

// "01/04/2014" for quarter "2" of 2014 (with the date separator); empty
// after a message for a quarter outside 1..4.
std::string InicioTrimestre(const std::string& trimestre);
std::string FinTrimestre(const std::string& trimestre);
bool ValidaFechaEjercicio(bool compruebaEjercicio, bool compruebaAmbito, TDateTime fecha);
int RegistrosDiario();
bool ClienteConMovimientos(const std::string& cliente);
bool ExisteFacturaEmitida(const std::string& factura);
bool ExisteFacturaRecibida(const std::string& factura, const std::string& proveedor);
// Withholdings of the income rows from the start of the year to the end of
// the quarter.
double RetencionesAcumuladas(const std::string& tipo, int trimestre);
// The five-digit number that follows the last code of clients ("C") or
// suppliers ("P"); "00001" when there is none. Codes whose number part is not
// five digits are passed over. Past 99999 a message is shown and the
// operation ends silently.
std::string SiguienteCodigoCliente(const std::string& tipo);
bool TablaVacia(db::TDataSet& tabla);
void NotificaApunte(const std::string& cliente, TDateTime fecha, double total);
void BorraFicheroTemporal(const std::string& fichero);
void GrabaIni(const std::string& seccion, const std::string& clave, const std::string& valor);

}  // namespace quarix::app
