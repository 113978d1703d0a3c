// What the web update needs from the rest of the program: the main window
// closes its child windows, the data module closes and reopens its
// databases, and the program ends. The program's data module implements it.
#pragma once

namespace quintaral::update {

class TWebUpdateHost {
 public:
  virtual ~TWebUpdateHost() = default;
  // False when some child window refused to close.
  virtual bool CierraVentanas() = 0;
  virtual void CierraSistema() = 0;
  virtual void CierraEmpresa() = 0;
  // Reopens the system database and the company-year that were open.
  virtual void ReabreBases() = 0;
  // Ends the program normally (the updater is not waited for).
  virtual void TerminaPrograma() = 0;
};

}  // namespace quintaral::update
