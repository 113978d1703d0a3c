// Window classes by class name, so that the main window can open windows
// that are written (and register themselves) in later parts of the program.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/ui/form.h"

namespace quarix {

using TFormFactory = std::function<TForm*(QWidget* parent)>;

// Registering a name again replaces its factory.
void RegisterFormClass(const QString& class_name, TFormFactory factory);
bool FormClassRegistered(const QString& class_name);
QStringList RegisteredFormClasses();
// A new form of the class, or null when no such class is registered.
TForm* CreateForm(const QString& class_name, QWidget* parent = nullptr);

// A form that the program keeps across its run (created at start, perhaps
// freed by a close of all MDI children). The reference is guarded: once the
// form is gone it reads null, and Get() creates it again.
template <typename T>
class TKeptForm {
 public:
  explicit TKeptForm(std::function<T*()> create) : create_(std::move(create)) {}
  T* Get() {
    if (!form_ || form_->IsFreed()) form_ = create_();
    return form_.data();
  }
  T* Peek() const { return form_ && !form_->IsFreed() ? form_.data() : nullptr; }

 private:
  std::function<T*()> create_;
  QPointer<T> form_;
};

}  // namespace quarix
