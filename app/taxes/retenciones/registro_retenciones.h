#pragma once

namespace quarix::app {

// TDlgReport115, TDlgReport110 and TDlgReportRetenciones, which the main
// window opens by class name.
void RegistraVentanasRetenciones();

}  // namespace quarix::app
