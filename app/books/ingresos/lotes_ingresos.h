// Periodic income batches as a whole: the number a new batch takes and the
// deletion of a batch together with its rows of the book. Both work on
// cursors of their own, so that whatever index, filter or row the data
// module's shared tables show stays as it was.
#pragma once

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TDM;

class TLotesIngresos {
 public:
  explicit TLotesIngresos(TDM& dm) : dm_(dm) {}

  // 1 + the highest batch number of the whole table, whatever the activity
  // filter hides, so that a new number never collides with a hidden batch;
  // 1 for the first batch of a year.
  double SiguienteCodigo() const;

  // Deletes the current batch row of `lotes` and every book row carrying its
  // number, in one transaction of the company's database: on a failure
  // nothing is deleted and the error is raised. Rows are reached through a
  // cursor of their own on the index CODIGOINGRESO. A batch numbered 0 or
  // less owns no rows (0 is what every row entered by hand carries). Answers
  // how many book rows went.
  int BorraLote(TQuarixTable& lotes) const;

  // Deletes the book rows of batch `codigo` (above 0) through `apuntes`, open
  // on the index CODIGOINGRESO, and answers how many; the caller holds the
  // transaction. The table is left without a range.
  static int BorraApuntes(TQuarixTable& apuntes, double codigo);

 private:
  TDM& dm_;
};

}  // namespace quarix::app
