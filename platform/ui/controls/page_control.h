// Pages with tabs, of which single tabs can be hidden (a page whose tab is
// hidden is still there and can be shown again in its place).
#pragma once

#include <QTabWidget>

namespace quarix {

class TPageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit TPageControl(QWidget* parent = nullptr);

  // Adds a page carrying the component name; answers it.
  QWidget* AddPage(const QString& name, const QString& caption);
  QWidget* Page(const QString& name) const;
  void SetTabVisible(const QString& name, bool visible);
  bool TabVisible(const QString& name) const;
  int ActivePageIndex() const { return currentIndex(); }
  void SetActivePage(const QString& name);
};

}  // namespace quarix
