// Lists of text lines: the plain list (TStrings) and the list that can keep
// itself sorted and drop duplicates (TStringList). Change handlers run once
// per update block.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db/component.h"

namespace quarix::db {

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
 public:
  std::function<void(TStrings*)> OnChange;

  int Count() const noexcept { return static_cast<int>(lines_.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void Put(int index, const std::string& value);

  // The index of the added line, or -1 when a sorted list ignored a duplicate.
  virtual int Add(const std::string& value);
  virtual void Insert(int index, const std::string& value);
  void Delete(int index);
  void Clear();
  virtual int IndexOf(const std::string& value) const;
  void AddStrings(const TStrings& other);

  // Lines joined by "\n" (each line followed by one); setting splits on
  // "\n", dropping a "\r" before it.
  std::string Text() const;
  void SetText(const std::string& text);
  // Lines separated by commas, lines with spaces, commas or quotes quoted.
  std::string CommaText() const;
  void SetCommaText(const std::string& text);
  // "name=value" lines.
  std::string Names(int index) const;
  std::string Values(const std::string& name) const;
  void SetValue(const std::string& name, const std::string& value);
  int IndexOfName(const std::string& name) const;

  void BeginUpdate();
  void EndUpdate();

  void Assign(const TPersistent* source) override;
  bool Equals(const TStrings& other) const { return lines_ == other.lines_; }

 protected:
  virtual bool SameText(const std::string& a, const std::string& b) const;
  void Changed();
  std::vector<std::string> lines_;

 private:
  int update_count_ = 0;
  bool pending_ = false;
};

class TStringList : public TStrings {
 public:
  bool Sorted() const noexcept { return sorted_; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const noexcept { return duplicates_; }
  void SetDuplicates(TDuplicates value) { duplicates_ = value; }
  bool CaseSensitive() const noexcept { return case_sensitive_; }
  void SetCaseSensitive(bool value);

  int Add(const std::string& value) override;
  void Insert(int index, const std::string& value) override;
  int IndexOf(const std::string& value) const override;
  // Binary search of a sorted list: true and the index when found, else the
  // index where the value would go.
  bool Find(const std::string& value, int& index) const;
  void Sort();

 protected:
  bool SameText(const std::string& a, const std::string& b) const override;

 private:
  int Compare(const std::string& a, const std::string& b) const;
  bool sorted_ = false;
  bool case_sensitive_ = false;
  TDuplicates duplicates_ = dupIgnore;
};

}  // namespace quarix::db
