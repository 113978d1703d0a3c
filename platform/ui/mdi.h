// The MDI main window: a menu bar, a body with room for a side bar beside
// the MDI area, and a bottom row for the status panels. Children are found
// by component name and opened once per name.
#pragma once

#include <QList>
#include <functional>

#include "platform/ui/form.h"

class QHBoxLayout;
class QMdiArea;
class QMenuBar;
class QVBoxLayout;

namespace quarix {

class TMdiParentForm;

// Holds the window updates of a main form off while it lives (nested locks
// count), and releases them also when an exception passes through.
class TWindowUpdateLock {
 public:
  explicit TWindowUpdateLock(TMdiParentForm* form);
  ~TWindowUpdateLock();
  TWindowUpdateLock(const TWindowUpdateLock&) = delete;
  TWindowUpdateLock& operator=(const TWindowUpdateLock&) = delete;

 private:
  TMdiParentForm* form_;
};

class TMdiParentForm : public TForm {
  Q_OBJECT

 public:
  TMdiParentForm(const QString& class_name, const QString& name, QWidget* parent = nullptr);

  QMdiArea* MdiArea() const { return mdi_area_; }
  QMenuBar* MenuBar() const { return menu_bar_; }
  // Widgets added here stand left of the MDI area (the side bar).
  QHBoxLayout* BodyLayout() const { return body_; }
  // Widgets added here stand below the body (the status panels).
  QVBoxLayout* BottomLayout() const { return bottom_; }

  QList<TForm*> MdiChildren() const;
  TForm* ActiveMdiChild() const;

  // The child with exactly this component name (case-sensitive), or null.
  // Children being freed do not count.
  TForm* FindMdiChild(const QString& name) const;

  // Puts the form into the MDI area as a maximised child in front.
  void AddMdiChild(TForm* form);
  void BringToFront(TForm* child);

  // One instance per name: an open child is maximised and brought to the
  // front; otherwise `create` makes it (with the hourglass and window
  // updates held off, and both released when it throws) and it is added.
  TForm* OpenMdiChild(const QString& name, const std::function<TForm*(QWidget* parent)>& create);

  // Closes and frees every child, from the last to the first. A child whose
  // close query refuses stays open, and the answer is then false.
  bool CloseMdiChildren();

  bool UpdatesLocked() const { return update_locks_ > 0; }

 private:
  friend class TWindowUpdateLock;
  void LockUpdates();
  void UnlockUpdates();

  QMdiArea* mdi_area_;
  QMenuBar* menu_bar_;
  QHBoxLayout* body_;
  QVBoxLayout* bottom_;
  int update_locks_ = 0;
};

}  // namespace quarix
