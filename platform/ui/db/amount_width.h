// Amount boxes wide enough for the largest amount the books take: a box
// narrower than its number shows the number cut ("0.999.999.999,99" for
// 99.999.999.999,99), which reads as another amount.
#pragma once

#include <QString>

class QLineEdit;

namespace quarix {

// The text of the widest amount the picture shows: the largest typed
// amount, negative.
QString WidestAmountText(const QString& picture);

// Makes the edit at least wide enough to show that text whole, its frame
// and margins counted; a narrower maximum set by a form is raised to it.
void FitLargestAmount(QLineEdit* edit, const QString& picture);

}  // namespace quarix
