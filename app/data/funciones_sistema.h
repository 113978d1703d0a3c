// The computer, the data files and the tax agency's print programs, as the
// windows ask about them. Everything outside the program goes through the
// platform's seams, so tests can stand in for it.
#pragma once

#include <functional>
#include <string>

namespace quarix::app {

bool HayConexionInternet();
// The IPv4 address of the local host name; empty when it does not resolve.
std::string DireccionIP();
// "Unknown" when the name cannot be read.
std::string UsuarioWindows();
std::string NombreEquipo();
// A short busy delay of that many rounds.
void Espera(long vueltas);

enum class TVersionFicheros { Actual, Actualizada, RaizErronea };

// The table upgrade of a whole data root (the upkeep window); until one is
// installed, old files are reported and left as they are.
using TActualizaTablas = std::function<void(const std::string& raiz)>;
TActualizaTablas SetActualizaTablas(TActualizaTablas actualiza);

// Runs the table upgrade when the root's system table Empresas is older than
// table version 4. A root without that table, or with a version the engine
// does not know, is reported as a wrong data root and nothing runs.
TVersionFicheros RevisaVersionFicheros(const std::string& raiz);

// Start the tax agency's print program of the open year on "Modelo.txt" of
// its tax folder, wait for it with the windows kept painting, then show its
// errors (the registered window TDlgErrorAEAT) and, from 2013 on, open the
// PDF it made.
void ImprimeModeloAEAT();
void ImprimeModelo347AEAT();

}  // namespace quarix::app
