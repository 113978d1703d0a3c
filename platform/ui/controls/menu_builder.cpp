/*
 * Turns a flat table of rows into a tree of Qt menus, for a menu bar or for a popup. Build() goes
 * over the rows twice, first to learn which names have children and then to create the items in
 * order. FindMenuItem() later reaches them through the object names set here.
 */
#include "platform/ui/controls/menu_builder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <stdexcept>

namespace quarix {

namespace {

void Build(QWidget* root, const std::vector<TMenuItem>& items) {
  // Holds only the sub-menus created so far, so a parent row must come before its children.
  std::map<QString, QMenu*> menus;
  auto add_to = [&](const QString& parent) -> QWidget* {
    if (parent.isEmpty()) return root;
    auto it = menus.find(parent);
    if (it == menus.end())
      throw std::invalid_argument(("Menu item without its parent: " + parent).toStdString());
    return it->second;
  };
  // Items with children become sub-menus.
  std::map<QString, bool> has_children;
  // This has to be known before the second pass, because a row is created as a sub-menu or as a
  // plain action before its children are reached.
  for (const TMenuItem& i : items)
    if (!i.parent.isEmpty()) has_children[i.parent] = true;

  for (const TMenuItem& item : items) {
    QWidget* target = add_to(item.parent);
    auto* bar = qobject_cast<QMenuBar*>(target);
    auto* menu = qobject_cast<QMenu*>(target);
    if (item.caption == QStringLiteral("-")) {
      QAction* sep = menu ? menu->addSeparator() : new QAction(target);
      sep->setSeparator(true);
      sep->setObjectName(item.name);
      sep->setVisible(item.visible);
      continue;
    }
    QAction* action = nullptr;
    // A top-level row of a bar becomes a menu even without children. The on_click of a row that
    // becomes a menu is not connected.
    if (has_children.count(item.name) || (bar && item.parent.isEmpty())) {
      QMenu* sub = bar ? bar->addMenu(item.caption) : menu->addMenu(item.caption);
      sub->setObjectName(item.name);
      menus[item.name] = sub;
      action = sub->menuAction();
    } else {
      action = bar ? bar->addAction(item.caption) : menu->addAction(item.caption);
      // With the target as context, the connection ends when that menu is destroyed.
      if (item.on_click) QObject::connect(action, &QAction::triggered, target, item.on_click);
    }
    action->setObjectName(item.name);
    action->setVisible(item.visible);
  }
}

}  // namespace

void BuildMainMenu(QMenuBar* bar, const std::vector<TMenuItem>& items) { Build(bar, items); }

QMenu* BuildPopupMenu(QWidget* parent, const QString& name, const std::vector<TMenuItem>& items) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(name);
  Build(menu, items);
  return menu;
}

QAction* FindMenuItem(QWidget* menu_root, const QString& name) {
  for (QAction* a : menu_root->findChildren<QAction*>())
    if (a->objectName() == name) return a;
  // Build() gives a sub-menu and its menu action the same name, so either search leads to the same
  // action.
  for (QMenu* m : menu_root->findChildren<QMenu*>())
    if (m->objectName() == name) return m->menuAction();
  return nullptr;
}

}  // namespace quarix
