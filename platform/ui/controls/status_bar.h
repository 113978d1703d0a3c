// A status bar of panels, each with a width (0: takes the rest) and a text.
#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace quarix {

class TStatusBar : public QWidget {
  Q_OBJECT

 public:
  explicit TStatusBar(QWidget* parent = nullptr);

  // Adds a text panel and answers its index.
  int AddPanel(int width, const QString& text = QString());
  // Adds another widget (a clock, an LED with its label) as a panel.
  int AddWidget(QWidget* widget, int width = 0);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  QString PanelText(int index) const;
  void SetPanelText(int index, const QString& text);
  QWidget* Panel(int index) const;

 private:
  QHBoxLayout* layout_;
  std::vector<QWidget*> panels_;
};

}  // namespace quarix
