// The side bar of the main window: groups, each with a caption and a hint,
// holding buttons with a glyph, a caption and a hint. One group is active
// and shows its buttons; the others show only their headers.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quarix {

class TImageList;

class TOutlookBar : public QWidget {
  Q_OBJECT

 public:
  explicit TOutlookBar(QWidget* parent = nullptr);

  // The glyphs of the buttons come from this list (not owned).
  void SetImages(const TImageList* images) { images_ = images; }

  // The header button carries the group's component name; answers the
  // group's index.
  int AddGroup(const QString& name, const QString& caption, const QString& hint);
  // A button of a group; answers it (its component name is `name`).
  QToolButton* AddButton(int group, const QString& name, const QString& caption,
                         const QString& hint, int image_index, std::function<void()> on_click);
  // Any other widget inside a group's page (the activity check boxes).
  void AddWidget(int group, QWidget* widget);

  int GroupCount() const { return static_cast<int>(groups_.size()); }
  int ActiveGroup() const { return active_; }
  void SetActiveGroup(int group);
  QPushButton* GroupHeader(int group) const;

 signals:
  void ActiveGroupChanged(int group);

 private:
  struct Group {
    QPushButton* header;
    QWidget* page;
    QVBoxLayout* page_layout;
  };
  QVBoxLayout* layout_;
  std::vector<Group> groups_;
  const TImageList* images_ = nullptr;
  int active_ = -1;
};

}  // namespace quarix
