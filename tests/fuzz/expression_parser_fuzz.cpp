// Runs the expression parser over arbitrary text under every combination of
// permission flags. Filter texts arrive from users and from remote clients,
// so any input must end in a tree or a parser error, and the text of every
// tree must parse back to the same tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/expression_owner.h"
#include "engine/expr/expression_error.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_text.h"
#include "engine/expr/expression_tree.h"

namespace {

using namespace quarix;

// Stands in for an SQL statement: sub-queries are the balanced tokens up to
// the closing parenthesis.
class TFuzzStatement : public TExpressionOwner {
 public:
  void AddParameter(TExpToken*) override {}
  void* CreateSubQuery(void*) override { return &subQuery_; }
  std::string ParseSubQuery(void*, void*, TExpressionParser& parser) override {
    parser.MarkStart();
    int depth = 0;
    while (!parser.TokenIs(ttEnd) && !(depth == 0 && parser.TokenIs(')'))) {
      if (parser.TokenIs('(')) ++depth;
      if (parser.TokenIs(')')) --depth;
      parser.NextToken();
    }
    return parser.GetMarkedText();
  }

 private:
  int subQuery_ = 0;
};

class TFuzzCatalog : public TCustomFunctionCatalog {
 public:
  bool FindCustomFunction(std::string_view name, TCustomFunctionInfo& info) const override {
    if (name.size() != 2 || (name[0] != 'f' && name[0] != 'F')) return false;
    info = {ftString, fstNone, 256, name[1] >= '0' && name[1] <= '3' ? name[1] - '0' : 1};
    return true;
  }
};

TExpToken* Parse(TExpressionParser& parser, std::string_view text, TParseFlags flags) {
  parser.SetText(text);
  parser.NextToken();
  return parser.ParseExpression(flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const auto flags = static_cast<TParseFlags>(mode & 0x3F);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  TFuzzStatement statement;
  TFuzzCatalog catalog;
  TExpressionParser parser((mode & 0x40) != 0 ? &statement : nullptr);
  if ((mode & 0x80) != 0) parser.customFunctions = &catalog;

  TExpressionPtr tree;
  try {
    tree.reset(Parse(parser, text, flags));
  } catch (const TExpressionError&) {
    return 0;
  }
  const std::string rendered = ExpressionToText(tree.get());
  try {
    TExpressionPtr again(Parse(parser, rendered, flags));
    if (!SameExpression(tree.get(), again.get())) __builtin_trap();
  } catch (const TExpressionError&) {
    __builtin_trap();
  }
  return 0;
}
