#include "engine/expr/expression_wire.h"

#include <array>
#include <string>
#include <utility>

#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/expr/expression_parser.h"
#include "engine/expr/expression_tree.h"

namespace quarix {

namespace {

[[noreturn]] void RaiseBadTree(const std::string& what) {
  RaiseError(QUARIX_REMOTEINVREQUEST, {.Message = "Invalid expression tree record: " + what});
}

std::size_t WriteNode(TExpToken* node, std::vector<std::uint8_t>& buffer, std::size_t position) {
  std::size_t next = position + node->RecordSize();
  node->leftPosition = node->rightPosition = node->argumentsPosition = 0;
  if (node->left != nullptr) {
    node->leftPosition = static_cast<std::int32_t>(next);
    next = WriteNode(node->left, buffer, next);
  }
  if (node->right != nullptr) {
    node->rightPosition = static_cast<std::int32_t>(next);
    next = WriteNode(node->right, buffer, next);
  }
  if (!node->arguments.empty()) {
    node->argumentsPosition = static_cast<std::int32_t>(next);
    for (TExpToken* argument : node->arguments) {
      if (argument == nullptr)
        RaiseError(QUARIX_INTERNALLIMIT, {.Message = "Empty expression argument"});
      next = WriteNode(argument, buffer, next);
    }
  }
  // The record goes last since it holds the positions of its sub-trees.
  node->WriteRecord(buffer, position);
  return next;
}

// A well-formed tree has each sub-tree exactly where the previous one ended;
// checking that keeps the positions honest and the reading linear.
void ExpectAt(std::int32_t marked, std::size_t position, const char* item) {
  if (static_cast<std::size_t>(marked) != position)
    RaiseBadTree(std::string(item) + " does not follow the record");
}

std::size_t ReadNode(std::span<const std::uint8_t> buffer, std::size_t position, int depth,
                     TExpressionPtr& out) {
  if (depth > kMaxExpressionHeight) RaiseBadTree("nested too deeply");
  TExpressionPtr node(new TExpToken);
  std::size_t next = node->ReadRecord(buffer, position);
  // The read list holds empty entries; they are filled one by one so that
  // a failure frees exactly what was built.
  const std::size_t count = node->arguments.size();
  node->arguments.clear();
  if (node->leftPosition != 0) {
    ExpectAt(node->leftPosition, next, "left sub-tree");
    TExpressionPtr child;
    next = ReadNode(buffer, next, depth + 1, child);
    node->left = child.release();
  }
  if (node->rightPosition != 0) {
    ExpectAt(node->rightPosition, next, "right sub-tree");
    TExpressionPtr child;
    next = ReadNode(buffer, next, depth + 1, child);
    node->right = child.release();
  }
  if (count > 0) {
    ExpectAt(node->argumentsPosition, next, "arguments");
    node->arguments.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      TExpressionPtr child;
      next = ReadNode(buffer, next, depth + 1, child);
      node->arguments.push_back(child.release());
    }
  }
  out = std::move(node);
  return next;
}

// Current kind -> kind of the older numbering, indexed by the current kind.
constexpr std::array<TExpKind, 9> kLegacyKinds = {0, 1, 2, 3, 12, 4, 5, 6, 10};

TExpKind ToLegacyKind(TExpKind kind) {
  return kind < kLegacyKinds.size() ? kLegacyKinds[kind] : kind;
}

TExpKind FromLegacyKind(TExpKind kind) {
  for (std::size_t current = 0; current < kLegacyKinds.size(); ++current)
    if (kLegacyKinds[current] == kind) return static_cast<TExpKind>(current);
  return kind;
}

// Iterative, so a tree as deep as the wire reader accepts cannot exhaust the
// stack; children are renumbered before their parent.
void RenumberKinds(TExpToken* tree, TExpKind (*map)(TExpKind)) {
  if (tree == nullptr) return;
  std::vector<std::pair<TExpToken*, bool>> stack{{tree, false}};
  while (!stack.empty()) {
    auto [node, expanded] = stack.back();
    stack.pop_back();
    if (expanded) {
      node->kind = map(node->kind);
      continue;
    }
    stack.push_back({node, true});
    for (auto it = node->arguments.rbegin(); it != node->arguments.rend(); ++it)
      if (*it != nullptr) stack.push_back({*it, false});
    if (node->right != nullptr) stack.push_back({node->right, false});
    if (node->left != nullptr) stack.push_back({node->left, false});
  }
}

}  // namespace

void ExpressionKindsToLegacy(TExpToken* tree) { RenumberKinds(tree, ToLegacyKind); }

void ExpressionKindsFromLegacy(TExpToken* tree) { RenumberKinds(tree, FromLegacyKind); }

std::size_t WriteExpression(TExpToken* tree, std::vector<std::uint8_t>& buffer) {
  buffer.clear();
  if (tree == nullptr) return 0;
  return WriteNode(tree, buffer, 0);
}

std::size_t ReadExpression(std::span<const std::uint8_t> buffer, TExpToken*& tree) {
  if (buffer.empty()) return 0;
  TExpressionPtr root;
  const std::size_t end = ReadNode(buffer, 0, 1, root);
  tree = root.release();
  return end;
}

}  // namespace quarix
