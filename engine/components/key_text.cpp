/*
 * Turns a variant into a string that opens with a one-letter type tag, and back. VariantToKeyText
 * picks the tag from the held type and writes the value behind it; KeyTextToVariant switches on
 * the tag and parses the rest. Lists recurse through both: each element becomes a full key text of
 * its own in quotes, which ReadArray strips before handing the element back. MakeGuardKey puts a
 * table name and field list before such a text.
 */
#include "engine/components/key_text.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "platform/db/charset.h"
#include "platform/db/database_error.h"

namespace quarix::schema {

namespace {

[[noreturn]] void InvalidText() { throw db::EDatabaseError("Invalid variant string"); }

// to_chars ignores the locale and writes the shortest digits that read back as the same double, so
// 0.5 gives "0.5" everywhere; such a text fits well within 64 bytes.
std::string FloatText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

double ParseFloat(std::string text) {
  // Texts written before the separator was fixed may carry a comma.
  for (char& c : text)
    if (c == ',') c = '.';
  double value = 0;
  // from_chars stops at the first character it cannot use, so the end pointer is checked too:
  // "1,5" reads as 1.5, but "1.5x" is refused.
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    InvalidText();
  return value;
}

std::int64_t ParseInteger(const std::string& text) {
  // from_chars accepts a minus sign but no plus, so one leading plus is stepped over; a lone "+"
  // then leaves nothing to parse and is refused.
  std::size_t begin = (!text.empty() && text[0] == '+') ? 1 : 0;
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data() + begin, text.data() + text.size(), value);
  if (begin == text.size() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    InvalidText();
  return value;
}

// The width follows the value, not the type once written: an 8-bit 7 comes back as an int,
// 2147483648 as a long long.
db::Variant IntegerVariant(std::int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) return db::Variant(static_cast<int>(value));
  return db::Variant(static_cast<long long>(value));
}

// Doubles inner quotes so that ReadArray can tell them from the closing one: Sa"b becomes "Sa""b".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

db::Variant ReadArray(const std::string& text) {
  db::Variant::Array elements;
  // Position 0 holds the 'A' tag.
  std::size_t pos = 1;
  const std::size_t end = text.size();
  auto skipBlanks = [&] {
    while (pos < end && static_cast<unsigned char>(text[pos]) < '!') ++pos;
  };
  skipBlanks();
  while (pos < end) {
    std::string element;
    if (text[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < end) {
        if (text[pos] == '"') {
          if (pos + 1 < end && text[pos + 1] == '"') {
            element += '"';
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        element += text[pos++];
      }
      if (!closed) InvalidText();
    } else {
      // An unquoted element runs to a comma or control character, and blanks inside it belong to
      // it. Nothing between two commas gives an empty element, which reads as Null.
      while (pos < end && text[pos] != ',' && static_cast<unsigned char>(text[pos]) >= ' ')
        element += text[pos++];
    }
    elements.push_back(KeyTextToVariant(element));
    skipBlanks();
    if (pos < end && text[pos] == ',') {
      ++pos;
      skipBlanks();
    } else if (pos < end) {
      InvalidText();
    }
  }
  if (elements.empty()) return db::Variant::Null();
  return db::Variant(std::move(elements));
}

}  // namespace

std::string VariantToKeyText(const db::Variant& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(db::Variant::NullTag) const { return {}; }
    std::string operator()(bool v) const { return v ? "B1" : "B0"; }
    std::string operator()(std::uint8_t v) const { return "I" + std::to_string(v); }
    std::string operator()(std::int16_t v) const { return "I" + std::to_string(v); }
    std::string operator()(std::uint16_t v) const { return "I" + std::to_string(v); }
    std::string operator()(std::int32_t v) const { return "I" + std::to_string(v); }
    std::string operator()(std::int64_t v) const { return "I" + std::to_string(v); }
    std::string operator()(double v) const { return "F" + FloatText(v); }
    std::string operator()(db::Currency v) const { return "F" + FloatText(v.ToDouble()); }
    std::string operator()(db::DateTimeValue v) const { return "D" + FloatText(v.value); }
    std::string operator()(const db::Variant::Bytes&) const { InvalidText(); }
    std::string operator()(const std::string& v) const { return "S" + v; }
    std::string operator()(const db::Variant::Array& elements) const {
      // An empty list is written like Null and therefore comes back as Null, not as a list.
      if (elements.empty()) return {};
      std::string out = "A";
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        out += Quoted(VariantToKeyText(elements[i]));
      }
      return out;
    }
  };
  return std::visit(Visitor{}, value.Raw());
}

db::Variant KeyTextToVariant(const std::string& text) {
  if (text.empty()) return db::Variant::Null();
  const std::string rest = text.substr(1);
  switch (text[0]) {
    case 'A':
      return ReadArray(text);
    case 'B':
      return db::Variant(ParseInteger(rest) != 0);
    case 'D':
      return db::Variant::FromDateTime(ParseFloat(rest));
    case 'F':
      return db::Variant(ParseFloat(rest));
    case 'I':
      return IntegerVariant(ParseInteger(rest));
    case 'S':
      return db::Variant(rest);
    default:
      InvalidText();
  }
}

std::string MakeGuardKey(const std::string& tableName, const std::string& fieldList,
                         const std::string& keyText, bool caseInsensitive) {
  // Names and keys are UTF-8 here; the fold is the stored code page's.
  auto fold = [](const std::string& s) { return Cp1252ToUtf8(UpperCase(Utf8ToCp1252(s))); };
  // For Orders, Id and Sab this gives ORDERS.ID=SAB; the case-sensitive form below gives
  // ORDERS.ID=Sab, since names are folded either way.
  if (caseInsensitive) return fold(tableName + "." + fieldList + "=" + keyText);
  return fold(tableName) + "." + fold(fieldList) + "=" + keyText;
}

}  // namespace quarix::schema
