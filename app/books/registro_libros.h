// Registers every window class of the books (incomes and expenses, invoices, clients, assets, due dates ...) by class name.
#pragma once

namespace quarix::app {

void RegistraVentanasLibros();

}  // namespace quarix::app
