// Lookup fields filled together: the lookup fields of one dataset that
// share a lookup dataset and key fields take their values from one lookup,
// instead of one lookup each.
#pragma once

namespace quarix::db {
class TDataSet;
}

namespace quarix {

// Fills the lookup fields of the dataset's calculation buffer: those with a
// lookup cache from the cache, the others whose lookup dataset is open by
// one lookup per group. A group whose key holds a Null, or whose lookup
// finds nothing, leaves its fields as they are.
void FillLookupsTogether(db::TDataSet& dataSet);

}  // namespace quarix
