/*
 * Shows an integer field in a spin box and a BLOB field as a picture, both refreshed when their
 * TControlLink reports a change. The spin box also writes: a new value starts the edit, marks it
 * modified and goes to the field when the focus leaves. The picture just reads: ShowField decodes
 * the BLOB into picture_, and Paint draws from it, so a resize does not read the field again.
 */
#include "platform/ui/db/db_spin_image.h"

#include <QLineEdit>

#include "platform/db/dataset.h"
#include "platform/db/stream.h"
#include "platform/ui/keyboard.h"

namespace quarix {

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : QSpinBox(parent), link_(this) {
  SetKeyRole(this, TKeyRole::krEdit);
  auto show = [this] {
    db::TField* f = link_.Field();
    // A null field shows the minimum. QSpinBox clamps to its range: with bounds 0 to 99 a stored
    // 150 is shown as 99.
    setValue(f && !f->IsNull() ? f->AsInteger() : minimum());
    setReadOnly(!link_.CanModify());
  };
  link_.on_data_change = show;
  link_.on_active_change = show;
  link_.on_update_data = [this] {
    if (db::TField* f = link_.Field()) f->SetAsInteger(value());
  };
  connect(this, &QSpinBox::valueChanged, this, [this](int v) {
    if (link_.Showing() || isReadOnly()) return;
    if (!link_.Editing()) {
      if (!link_.Edit()) {
        link_.Reset();
        return;
      }
      // The value is set back with signals blocked, or this handler would run again from inside
      // itself.
      QSignalBlocker block(this);
      setValue(v);  // starting the edit showed the stored value again
    }
    link_.Modified();
  });
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event) {
  QSpinBox::focusOutEvent(event);
  if (link_.IsModified() && !link_.UpdateRecord()) setFocus(Qt::OtherFocusReason);
}

TDBImage::TDBImage(QWidget* parent) : QLabel(parent), link_(this) {
  setAlignment(Qt::AlignCenter);
  link_.on_data_change = [this] { ShowField(); };
  link_.on_active_change = [this] { ShowField(); };
}

void TDBImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  Paint();
}

void TDBImage::ShowField() {
  picture_ = QPixmap();
  db::TField* f = link_.Field();
  if (f && !f->IsNull() && f->DataSet()) {
    std::unique_ptr<db::TStream> stream = f->DataSet()->CreateBlobStream(f, db::bmRead);
    if (stream) {
      std::int64_t size = stream->Size();
      // An empty BLOB, or one of 256 MiB or more, is not loaded and the control is left blank.
      if (size > 0 && size < (std::int64_t{256} << 20)) {
        QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
        stream->SetPosition(0);
        std::int64_t got = stream->Read(bytes.data(), size);
        // Cuts the buffer to what was really read, as the rest is uninitialized; a negative result
        // counts as zero bytes.
        bytes.resize(static_cast<qsizetype>(std::max<std::int64_t>(0, got)));
        picture_.loadFromData(bytes);
      }
    }
  }
  Paint();
}

void TDBImage::Paint() {
  if (picture_.isNull()) {
    clear();
    return;
  }
  setPixmap(stretch_ ? picture_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     : picture_);
}

void TDBImage::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (stretch_) Paint();
}

}  // namespace quarix
