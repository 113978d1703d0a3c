// Book G (tests/app/taxes/books/libro_g.txt): the first quarter of 2025 of a
// web designer, the company of book A with a year 2025, and her laptop
// bought on 20 January, amortized at 26 % by the plan the goods window
// generates.
#pragma once

namespace quarix::app {
class TDM;
}

namespace quarix::app::prueba {

// The company and year 2025 opened, the rows loaded, the good stored with
// its plan. Answers how many book rows.
int CargaLibroG(TDM& dm);

}  // namespace quarix::app::prueba
