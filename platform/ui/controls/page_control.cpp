/*
 * Addresses the pages of a QTabWidget by object name instead of by position. The first page with
 * the name wins, so names should be unique; for an unknown name the setters do nothing, Page()
 * gives null and TabVisible() false. Indexes still count hidden tabs.
 */
#include "platform/ui/controls/page_control.h"

namespace quarix {

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {}

QWidget* TPageControl::AddPage(const QString& name, const QString& caption) {
  auto* page = new QWidget(this);
  page->setObjectName(name);
  addTab(page, caption);
  return page;
}

QWidget* TPageControl::Page(const QString& name) const {
  for (int i = 0; i < count(); ++i)
    if (widget(i)->objectName() == name) return widget(i);
  return nullptr;
}

void TPageControl::SetTabVisible(const QString& name, bool visible) {
  if (QWidget* page = Page(name)) setTabVisible(indexOf(page), visible);
}

bool TPageControl::TabVisible(const QString& name) const {
  QWidget* page = Page(name);
  return page && isTabVisible(indexOf(page));
}

void TPageControl::SetActivePage(const QString& name) {
  if (QWidget* page = Page(name)) setCurrentWidget(page);
}

}  // namespace quarix
