/*
 * Lays out the main window and manages the child forms in its MDI area. Each child is a TForm
 * inside a QMdiSubWindow, and the children are read from the area on demand, so there is no second
 * list to keep in step. OpenMdiChild ties the steps together: it looks a name up, brings a hit
 * forward, or else creates the form and adds it. Repainting is held off through one counter per
 * main form, shared by its TWindowUpdateLock objects.
 */
#include "platform/ui/mdi.h"

#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QVBoxLayout>

#include "platform/ui/application.h"

namespace quarix {

TWindowUpdateLock::TWindowUpdateLock(TMdiParentForm* form) : form_(form) {
  // A null form makes the lock do nothing; a form that is given must outlive the lock, whose
  // destructor calls it again.
  if (form_) form_->LockUpdates();
}

TWindowUpdateLock::~TWindowUpdateLock() {
  if (form_) form_->UnlockUpdates();
}

TMdiParentForm::TMdiParentForm(const QString& class_name, const QString& name, QWidget* parent)
    : TForm(class_name, name, parent) {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  menu_bar_ = new QMenuBar(this);
  root->setMenuBar(menu_bar_);
  body_ = new QHBoxLayout;
  body_->setContentsMargins(0, 0, 0, 0);
  body_->setSpacing(0);
  mdi_area_ = new QMdiArea(this);
  mdi_area_->setObjectName(QStringLiteral("MdiArea"));
  body_->addWidget(mdi_area_, 1);
  root->addLayout(body_, 1);
  bottom_ = new QVBoxLayout;
  bottom_->setContentsMargins(0, 0, 0, 0);
  bottom_->setSpacing(0);
  root->addLayout(bottom_);
}

void TMdiParentForm::LockUpdates() {
  // With two nested locks the counter goes 0, 1, 2, 1, 0: painting stops at the first step and
  // resumes at the last.
  if (update_locks_++ == 0) setUpdatesEnabled(false);
}

void TMdiParentForm::UnlockUpdates() {
  if (--update_locks_ == 0) setUpdatesEnabled(true);
}

QList<TForm*> TMdiParentForm::MdiChildren() const {
  QList<TForm*> out;
  // Creation order matters to CloseMdiChildren, which walks this list backwards to close the
  // newest child first.
  for (QMdiSubWindow* sub : mdi_area_->subWindowList(QMdiArea::CreationOrder))
    if (auto* form = qobject_cast<TForm*>(sub->widget()); form && !form->IsFreed()) out << form;
  return out;
}

TForm* TMdiParentForm::ActiveMdiChild() const {
  QMdiSubWindow* sub = mdi_area_->activeSubWindow();
  auto* form = sub ? qobject_cast<TForm*>(sub->widget()) : nullptr;
  return form && !form->IsFreed() ? form : nullptr;
}

TForm* TMdiParentForm::FindMdiChild(const QString& name) const {
  THourglass hourglass;
  TWindowUpdateLock lock(const_cast<TMdiParentForm*>(this));
  TForm* found = nullptr;
  // Every child is visited, as the windows have always done.
  for (TForm* form : MdiChildren())
    if (form->objectName() == name && !found) found = form;
  return found;
}

void TMdiParentForm::AddMdiChild(TForm* form) {
  QMdiSubWindow* sub = mdi_area_->addSubWindow(form);
  sub->setObjectName(form->objectName() + QStringLiteral("_MdiFrame"));
  sub->setWindowTitle(form->windowTitle());
  // The title is copied once above, and this keeps the frame in step when the form changes it
  // later.
  connect(form, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
  sub->showMaximized();
  mdi_area_->setActiveSubWindow(sub);
}

void TMdiParentForm::BringToFront(TForm* child) {
  QMdiSubWindow* sub = child ? child->SubWindow() : nullptr;
  if (!sub) return;
  sub->showMaximized();
  sub->raise();
  mdi_area_->setActiveSubWindow(sub);
}

TForm* TMdiParentForm::OpenMdiChild(const QString& name,
                                    const std::function<TForm*(QWidget* parent)>& create) {
  if (TForm* open = FindMdiChild(name)) {
    TWindowUpdateLock lock(this);
    BringToFront(open);
    return open;
  }
  THourglass hourglass;
  TWindowUpdateLock lock(this);
  TForm* form = create(mdi_area_);
  if (!form) return nullptr;
  // A form that already has a name keeps it, and later calls find it only under that name, so
  // `create` must use the requested name or none.
  if (form->objectName().isEmpty()) form->setObjectName(name);
  AddMdiChild(form);
  return form;
}

bool TMdiParentForm::CloseMdiChildren() {
  bool all = true;
  QList<TForm*> children = MdiChildren();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    QPointer<TForm> form = *it;
    // Deleting the frame also deletes the form inside it, so the form is deleted directly only
    // when no frame is left. Both pointers turn null if closing has already destroyed their
    // object.
    QPointer<QMdiSubWindow> sub = form->SubWindow();
    if (!form->Close()) {
      all = false;
      continue;
    }
    // Freed now rather than at the next turn of the event loop, so that
    // whoever asks right after finds no trace of the window.
    if (sub)
      delete sub.data();
    else if (form)
      delete form.data();
  }
  return all;
}

}  // namespace quarix
