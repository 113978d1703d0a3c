/*
 * Computes the pixel width a line edit needs for the longest amount and widens its limits to
 * match. The text is measured in the edit's own font, then the style adds its frame, so the result
 * holds only for the font and style in force at the call.
 */
#include "platform/ui/db/amount_width.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

#include "platform/db/amount_text.h"
#include "platform/db/format_routines.h"

namespace quarix {

QString WidestAmountText(const QString& picture) {
  const std::string p = picture.isEmpty() ? std::string(",0.00;-,0.00") : picture.toStdString();
  // The negative amount is the one measured because its sign takes room too.
  return QString::fromStdString(db::FormatFloat(p, -db::kLargestAmount));
}

void FitLargestAmount(QLineEdit* edit, const QString& picture) {
  const QMargins texto = edit->textMargins();
  // The line edit keeps two pixels each side of its text, and one for the
  // cursor at its end.
  const int contenido = edit->fontMetrics().horizontalAdvance(WidestAmountText(picture)) + 2 * 2 +
                        1 + texto.left() + texto.right();
  QStyleOptionFrame opcion;
  opcion.initFrom(edit);
  opcion.lineWidth = edit->hasFrame()
                         ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opcion, edit)
                         : 0;
  opcion.midLineWidth = 0;
  opcion.state |= QStyle::State_Sunken;
  const QMargins caja = edit->contentsMargins();
  const int ancho =
      edit->style()
          ->sizeFromContents(
              QStyle::CT_LineEdit, &opcion,
              QSize(contenido + caja.left() + caja.right(), edit->fontMetrics().height()), edit)
          .width();
  // Both limits are only ever raised, so a wider minimum set elsewhere stays and repeated calls do
  // no harm.
  if (edit->minimumWidth() < ancho) edit->setMinimumWidth(ancho);
  if (edit->maximumWidth() < ancho) edit->setMaximumWidth(ancho);
}

}  // namespace quarix
