#include "status/StatusTree.h"

#include <cstdint>

#include "core/Trace.h"

namespace {

unsigned long addressOf(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

StatusTranslator::~StatusTranslator() = default;

// ---- StatusNode -------------------------------------------------------------------

StatusNode::StatusNode() : name_("dummy") {}

StatusNode::~StatusNode() = default;

std::unique_lock<std::recursive_mutex> StatusNode::lock() const {
  if (tree_ == nullptr) return std::unique_lock<std::recursive_mutex>();
  return std::unique_lock<std::recursive_mutex>(tree_->mutex_);
}

int32_t StatusNode::childCount() const {
  auto guard = lock();
  return static_cast<int32_t>(children_.size());
}

StatusNode* StatusNode::childAt(int index) const {
  auto guard = lock();
  if (index < 0 || static_cast<size_t>(index) >= children_.size()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

int32_t StatusNode::lineCount() const {
  auto guard = lock();
  return lines_.count();
}

const StatusLine& StatusNode::lineAt(int index) const {
  auto guard = lock();
  return lines_.at(index);
}

StatusLine StatusNode::getCurrentLine() const {
  auto guard = lock();
  return currentLine_;
}

int32_t StatusNode::countSeparators(int n) const {
  auto guard = lock();
  int32_t separators = 0;
  for (int i = 0; i < n; ++i)
    if (lines_.at(i).separator) ++separators;
  return separators;
}

const StatusLine* StatusNode::findLineByStatus(int32_t status) const {
  auto guard = lock();
  for (int32_t i = 0; i < lines_.count(); ++i)
    if (lines_.at(i).status == status) return &lines_.at(i);
  return nullptr;
}

void StatusNode::resizeLines(int n) {
  auto guard = lock();
  lines_.resize(n);
}

void StatusNode::clearTexts() {
  auto guard = lock();
  clearTextsLocked();
}

void StatusNode::clearTextsLocked() {
  lines_.clear();
  for (auto& child : children_) child->clearTextsLocked();
  currentLine_.clear();
}

void StatusNode::addLine(const StatusLine& line, const StatusLine& current) {
  auto guard = lock();
  lines_.add(line);
  currentLine_.text = current.text;
  currentLine_.status = current.status;
}

void StatusNode::clear() {
  TRACE_SCOPE("StatusNode::clear");
  auto guard = lock();
  TRACE("this %lx", addressOf(this));
  parent_ = nullptr;
  for (auto& child : children_) {
    child->clear();
    TRACE("delete %lx", addressOf(child.get()));
    if (tree_ != nullptr) tree_->forgetSubtree(child.get());
    child.reset();
  }
  children_.clear();
  currentLine_.clear();
  lines_.clear();
}

StatusNode* StatusNode::findNode(const StatusNodeName& name) {
  auto guard = lock();
  if (tree_ != nullptr) {
    // Names are unique in a tree: the one node of the name, when it lies at
    // or below this node.
    StatusNode* found = tree_->findNode(name);
    for (StatusNode* up = found; up != nullptr; up = up->parent_)
      if (up == this) return found;
    return nullptr;
  }
  if (name_ == name) return this;
  for (auto& child : children_)
    if (StatusNode* found = child->findNode(name)) return found;
  return nullptr;
}

void StatusNode::traverse(int depth) const {
  TRACE_SCOPE("StatusNode::traverse");
  auto guard = lock();
  if (traceScope_.enabled()) {
    TRACE("********************************************** BEGIN");
    TRACE("this %lx childs %d", addressOf(this), static_cast<int>(children_.size()));
    if (parent_ != nullptr) TRACE("parent %lx %s", addressOf(parent_), parent_->name_.toString().c_str());
    TRACE("Depth: %d\r\n", depth);
    TRACE("Name : %s\r\n", name_.toString().c_str());
    for (int32_t i = 0; i < lines_.count(); ++i) {
      const StatusLine& line = lines_.at(i);
      TRACE("Msg %d/%d / Mode %d: %s\r\n", i + 1, lines_.count(), line.status, line.text.toString().c_str());
    }
    TRACE("Err : %s\r\n", currentLine_.text.toString().c_str());
    for (size_t j = 0; j < children_.size(); ++j)
      TRACE("child[%d] %lx", static_cast<int>(j), addressOf(children_[j].get()));
    TRACE("********************************************** END");
  }
  for (auto& child : children_) {
    TRACE("traverse on %lx", addressOf(child.get()));
    child->traverse(depth + 1);
  }
}

// ---- StatusTree ---------------------------------------------------------------------

std::atomic<StatusTree*> StatusTree::instance_{nullptr};

StatusTree::StatusTree() {
  root_.tree_ = this;
  root_.clear();
  currentNode_ = &root_;
  byName_.emplace(root_.name_.text().wstr(), &root_);
}

StatusTree::~StatusTree() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  root_.clear();
  currentNode_ = &root_;
  translator_ = nullptr;
}

StatusTree* StatusTree::getInstance() { return singletonInstance(instance_); }

void StatusTree::releaseAtExit() { singletonRelease(instance_); }

StatusNode* StatusTree::getCurrentNode() const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return currentNode_;
}

StatusNode* StatusTree::findNode(const StatusNodeName& name) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  auto it = byName_.find(name.text().wstr());
  return it != byName_.end() ? it->second : nullptr;
}

void StatusTree::forgetSubtree(const StatusNode* node) {
  for (auto& child : node->children_) forgetSubtree(child.get());
  auto it = byName_.find(node->name_.text().wstr());
  if (it != byName_.end() && it->second == node) byName_.erase(it);
  if (currentNode_ == node) currentNode_ = &root_;
}

StatusNode* StatusTree::registerPrinter(TreePrinter* printer, bool& registered) {
  TRACE_SCOPE("StatusTree::registerPrinter");
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  const StatusNodeName& name = printer->getName();
  TRACE("register printer %s", name.toString().c_str());
  if (StatusNode* existing = findNode(name)) {
    registered = false;
    return existing;
  }
  auto node = std::make_unique<StatusNode>();
  node->name_ = name;
  node->parent_ = currentNode_;
  node->tree_ = this;
  StatusNode* added = node.get();
  currentNode_->children_.push_back(std::move(node));
  byName_.emplace(name.text().wstr(), added);
  TRACE("currentNode %lx childs %d", addressOf(currentNode_), static_cast<int>(currentNode_->children_.size()));
  currentNode_ = added;
  TRACE("currentNode %lx", addressOf(currentNode_));
  registered = true;
  return added;
}

void StatusTree::unregisterPrinter(TreePrinter* printer) {
  TRACE_SCOPE("StatusTree::unregisterPrinter");
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (currentNode_ == nullptr) return;
  TRACE("unregister printer %s", printer->getName().toString().c_str());
  if (currentNode_ != &root_ && currentNode_->parent_ != nullptr) currentNode_ = currentNode_->parent_;
  TRACE("currentNode %lx", addressOf(currentNode_));
}

void StatusTree::dumpNode(StatusNode* node) const {
  TRACE_SCOPE("StatusTree::dumpNode");
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (node == nullptr) node = const_cast<StatusNode*>(&root_);
  // Pre-order without recursion, so deep trees cost no stack.
  std::vector<const StatusNode*> pending{node};
  while (!pending.empty()) {
    const StatusNode* at = pending.back();
    pending.pop_back();
    TRACE("Node : %s", at->name_.toString().c_str());
    TRACE("Lines: %d", at->lines_.count());
    for (auto it = at->children_.rbegin(); it != at->children_.rend(); ++it) pending.push_back(it->get());
  }
}

void StatusTree::setTranslator(StatusTranslator* translator) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  translator_ = translator;
}

UniString StatusTree::translate(const std::string& nodeName, int32_t mode, const UniString& text) {
  // Held across the call, so the translator cannot be removed and destroyed
  // while it runs.
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (translator_ == nullptr) return UniString();
  return translator_->translate(nodeName, mode, text);
}

// ---- TreePrinter ----------------------------------------------------------------------

TreePrinter::TreePrinter(StatusOutput* output, const StatusNodeName& name) : StatusPrinter(output), name_(name) {
  node_ = StatusTree::getInstance()->registerPrinter(this, registered_);
  modeMask_ = kStatusAllModes;
}

TreePrinter::~TreePrinter() {
  if (registered_) StatusTree::getInstance()->unregisterPrinter(this);
}

void TreePrinter::consolidateNode(const StatusLine* line) {
  TRACE_SCOPE("TreePrinter::consolidateNode");
  if (line == nullptr) return;
  node_->addLine(*line, currentLine_);
  if (traceScope_.enabled()) {
    TRACE("-------------------------------------");
    TRACE("%s", traceScopeChain());
    TRACE("node       %lx", addressOf(node_));
    TRACE("printNodes %d", node_->lineCount());
    TRACE("childs     %d", node_->childCount());
    TRACE("msg        %s", line->text.toString().c_str());
  }
}

void TreePrinter::traceNode(const char* heading) {
  TRACE_SCOPE("TreePrinter::printAnsiText");
  if (!traceScope_.enabled()) return;
  TRACE("%s-------------------------------------", heading);
  TRACE("%s", traceScopeChain());
  TRACE("node       %lx", addressOf(node_));
  TRACE("printNodes %d", node_->lineCount());
  TRACE("childs     %d", node_->childCount());
}

StatusLine* TreePrinter::print(const UniString& text, int32_t mode) {
  StatusLine* line = StatusPrinter::print(text, mode);
  consolidateNode(line);
  return line;
}

StatusLine* TreePrinter::printText(const UniString& label, const UniString& text, int32_t mode) {
  StatusLine* line = StatusPrinter::printText(label, text, mode);
  consolidateNode(line);
  return line;
}

StatusLine* TreePrinter::printNumber(const UniString& label, int32_t value, int32_t mode) {
  StatusLine* line = StatusPrinter::printNumber(label, value, mode);
  consolidateNode(line);
  return line;
}

StatusLine* TreePrinter::printAnsiText(const UniString& label, const std::string& text, int32_t mode) {
  traceNode("VORHER");
  StatusLine* line = StatusPrinter::printAnsiText(label, text, mode);
  traceNode("NACHHER");
  consolidateNode(line);
  return line;
}

StatusLine* TreePrinter::printBytes(const UniString& label, const ByteVec& bytes, int32_t mode) {
  StatusLine* line = StatusPrinter::printBytes(label, bytes, mode);
  consolidateNode(line);
  return line;
}

StatusLine* TreePrinter::printSeparator() {
  StatusLine* line = StatusPrinter::printSeparator();
  consolidateNode(line);
  return line;
}

void TreePrinter::appendText(const UniString& text, int32_t flags) {
  StatusLineWriter::appendText(text, flags);
  consolidateNode(&currentLine_);
}

void TreePrinter::appendLabeledText(const UniString& label, const std::string& text, int32_t flags) {
  StatusLineWriter::appendLabeledText(label, text, flags);
  consolidateNode(&currentLine_);
}
