/*
 * Keeps one process-wide map from class name to factory, which registration fills and CreateForm
 * searches.
 */
#include "platform/ui/form_registry.h"

#include <map>

namespace quarix {

namespace {

// Built on first use, so a registration made during static initialisation finds the map ready
// whatever order the files initialise in.
std::map<QString, TFormFactory>& Registry() {
  static std::map<QString, TFormFactory> registry;
  return registry;
}

}  // namespace

void RegisterFormClass(const QString& class_name, TFormFactory factory) {
  Registry()[class_name] = std::move(factory);
}

bool FormClassRegistered(const QString& class_name) { return Registry().count(class_name) != 0; }

QStringList RegisteredFormClasses() {
  QStringList out;
  for (const auto& [name, factory] : Registry()) out << name;
  return out;
}

TForm* CreateForm(const QString& class_name, QWidget* parent) {
  auto it = Registry().find(class_name);
  return it == Registry().end() ? nullptr : it->second(parent);
}

}  // namespace quarix
