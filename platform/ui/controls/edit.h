// The one-line edit of the windows: maximum length, upper or lower case,
// a key filter (the tax agency's allowed characters, for instance) and the
// platform's edit masks ("####-####-##-##########;1;_": picture, whether
// the literals are kept in the value, the blank character).
#pragma once

#include <QLineEdit>
#include <functional>

namespace quarix {

enum class TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// A platform edit mask taken apart.
struct TEditMask {
  QString picture;  // the mask characters and literals
  bool save_literals = true;
  QChar blank = '_';
  QString qt_mask;  // the same mask in Qt's input-mask language
  bool empty() const { return picture.isEmpty(); }
};
TEditMask ParseEditMask(const QString& mask);
// The value of a masked text as the field stores it: literals dropped when
// the mask says so, blanks removed.
QString MaskedValue(const TEditMask& mask, const QString& text);
// A stored value shown through a picture: literals of the picture that the
// value lacks are put back in place ("ES12" or "12" in "ES##" both show
// "ES12").
QString ApplyPicture(const TEditMask& mask, const QString& value);
// The display position of the first place that takes a typed character.
int FirstFreePosition(const TEditMask& mask);

class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* parent = nullptr);

  TEditCharCase CharCase() const { return char_case_; }
  void SetCharCase(TEditCharCase char_case);
  void SetMaxLength(int length);  // 0: no limit
  void SetEditMask(const QString& mask);
  const TEditMask& EditMask() const { return mask_; }

  // Called for every typed character; answers the character to insert
  // (possibly another one) or a null QChar to drop it.
  std::function<QChar(QChar)> key_filter;

  // The text as stored: case applied, the mask's literals kept or dropped.
  QString Value() const;
  void SetValue(const QString& value);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  QString Cased(const QString& text) const;
  // A mask is set and nothing has been typed into its places.
  bool MaskedAndEmpty() const;

  TEditCharCase char_case_ = TEditCharCase::ecNormal;
  TEditMask mask_;
};

}  // namespace quarix
