// A book row whose stored amount is not a finite number (a damaged record
// that a repair kept, a copy cut in the middle) gives no figure that means
// anything. The returns and listings that walk the book stop at it and say
// which book, date and invoice hold it, instead of an anonymous arithmetic
// error or a figure computed from it.
#pragma once

#include <stdexcept>

namespace quarix::db {
class TDataSet;
}

namespace quarix::app {

class EImporteApunte : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EImporteApunte when an amount (money or percentage) of the current
// row of the book table `Diario` is not a finite number.
void CompruebaImportesApunte(const db::TDataSet& diario);

// Makes every row a walk of `diario` reaches pass that check (through its
// AfterScroll, after the handler it already had; opening the table checks
// nothing). Set once per table object, where the table is prepared for a
// computation or a listing, never on a table a window browses.
void VigilaImportesLibro(db::TDataSet& diario);

}  // namespace quarix::app
