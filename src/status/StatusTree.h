#pragma once
// The process-wide status tree and the printers that write into it.
//
// Every verifying object is a TreePrinter. On construction it hangs a node
// named after itself under the tree's current node (or shares the node of
// that name wherever it already is) and then copies every line it prints
// into that node. Nodes and lines outlive their printers: the documentation
// and the protocols later find nodes by name and walk their lines.
//
// Shape: a printer created while another registering printer lives hangs
// below that printer's node; printers created one after another become
// siblings. Destroying a registering printer climbs one level from the
// current node, so the shape holds while printers die in reverse order.
//
// The tree is guarded by one recursive mutex: printing, registering,
// searching, walking and emptying may happen on several threads. Line
// references stay valid while lines are appended; emptying a node
// (clearTexts, resizeLines) drops them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Singleton.h"
#include "core/UniString.h"
#include "status/StatusPrinter.h"

class StatusTree;
class TreePrinter;

// A node or printer name; equal when the UTF-16 texts are equal.
class StatusNodeName {
 public:
  StatusNodeName() = default;
  StatusNodeName(UniString text) : text_(std::move(text)) {}
  StatusNodeName(const char* text) : text_(text) {}
  StatusNodeName(const StatusNodeName&) = default;
  StatusNodeName& operator=(const StatusNodeName&) = default;
  ~StatusNodeName() { text_ = UniString(); }

  const UniString& text() const noexcept { return text_; }
  std::string toString() const { return text_.toString(); }
  bool operator==(const StatusNodeName& other) const noexcept { return text_.wstr() == other.text_.wstr(); }
  bool operator!=(const StatusNodeName& other) const noexcept { return !(*this == other); }

 private:
  UniString text_;
};

// Turns a node name and a line's mode (and text) into the label of the line.
class StatusTranslator {
 public:
  virtual ~StatusTranslator();
  virtual UniString translate(const std::string& nodeName, int32_t mode, const UniString& text) = 0;
};

class StatusNode {
 public:
  // Named "dummy", no lines, no children, no parent.
  StatusNode();
  ~StatusNode();
  StatusNode(const StatusNode&) = delete;
  StatusNode& operator=(const StatusNode&) = delete;

  const StatusNodeName& getName() const noexcept { return name_; }
  StatusNode* getParent() const noexcept { return parent_; }
  int32_t childCount() const;
  // Children in creation order; null for a bad index.
  StatusNode* childAt(int index) const;

  int32_t lineCount() const;
  // The line, or an empty line for an index outside 0..count-1.
  const StatusLine& lineAt(int index) const;
  // The owning printer's current text and flags as of its last print or append.
  StatusLine getCurrentLine() const;
  // Separator lines among the lines 0..n-1; 0 for n <= 0.
  int32_t countSeparators(int n) const;
  // The first line with this status, or null.
  const StatusLine* findLineByStatus(int32_t status) const;
  // Keeps the first n lines, adds empty ones up to n; n <= 0 deletes all.
  void resizeLines(int n);
  // Deletes the lines and current lines of this node and all below it; the
  // nodes stay.
  void clearTexts();

  // Depth-first from this node, a node before its children, children in
  // creation order: the first node of that name, or null.
  StatusNode* findNode(const StatusNodeName& name);
  // Trace dump of this node and everything below it.
  void traverse(int depth) const;

 private:
  friend class StatusTree;
  friend class TreePrinter;

  // Null without a tree (a node of its own); the tree's mutex otherwise.
  std::unique_lock<std::recursive_mutex> lock() const;
  void clear();
  void clearTextsLocked();
  void addLine(const StatusLine& line, const StatusLine& current);

  StatusLineList lines_;
  StatusLine currentLine_;
  std::vector<std::unique_ptr<StatusNode>> children_;
  StatusNode* parent_ = nullptr;
  StatusNodeName name_;
  StatusTree* tree_ = nullptr;
};

class StatusTree final : public Singleton {
 public:
  ~StatusTree() override;
  // Created on first use (root "dummy", current node the root, no translator).
  static StatusTree* getInstance();
  void releaseAtExit() override;

  StatusNode* getRoot() noexcept { return &root_; }
  // The node under which the next new printer is hung.
  StatusNode* getCurrentNode() const;
  // The first node of that name in a depth-first walk from the root, or null.
  StatusNode* findNode(const StatusNodeName& name) const;

  // The node the printer writes into: the existing node of its name
  // (registered false, the current node stays), or a new last child of the
  // current node, which then becomes the current node (registered true).
  StatusNode* registerPrinter(TreePrinter* printer, bool& registered);
  // Climbs one level from the current node (not past the root), whichever
  // printer it is.
  void unregisterPrinter(TreePrinter* printer);

  // Trace dump, pre-order; null means the root.
  void dumpNode(StatusNode* node) const;

  // Not owned: whoever installs a translator removes it before destroying it.
  void setTranslator(StatusTranslator* translator);
  // The translator's label; an empty text without a translator.
  UniString translate(const std::string& nodeName, int32_t mode, const UniString& text);

  // For a walk that must see the tree unchanged by other threads.
  std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex>(mutex_); }

 private:
  friend class StatusNode;
  // Only the accessor creates one: a singleton registers for release at exit.
  StatusTree();
  friend StatusTree* singletonInstance<StatusTree>(std::atomic<StatusTree*>&);

  void forgetSubtree(const StatusNode* node);

  static std::atomic<StatusTree*> instance_;
  mutable std::recursive_mutex mutex_;
  StatusNode root_;
  StatusNode* currentNode_ = nullptr;
  StatusTranslator* translator_ = nullptr;
  // Names are unique in the tree (a node is only created for a name not yet
  // present), so this answers findNode without a walk.
  std::unordered_map<std::u16string, StatusNode*> byName_;
};

// A status printer whose lines also go into its node of the status tree.
// Every mode is stored (mode mask -1).
class TreePrinter : public StatusPrinter {
 public:
  TreePrinter(StatusOutput* output, const StatusNodeName& name);
  ~TreePrinter() override;

  StatusLine* printNumber(const UniString& label, int32_t value, int32_t mode) override;
  StatusLine* printText(const UniString& label, const UniString& text, int32_t mode) override;
  StatusLine* printAnsiText(const UniString& label, const std::string& text, int32_t mode) override;
  StatusLine* printBytes(const UniString& label, const ByteVec& bytes, int32_t mode) override;
  StatusLine* print(const UniString& text, int32_t mode) override;
  StatusLine* printSeparator() override;
  void appendText(const UniString& text, int32_t flags) override;
  void appendLabeledText(const UniString& label, const std::string& text, int32_t flags) override;

  const StatusNodeName& getName() const noexcept { return name_; }
  StatusNode* getNode() const noexcept { return node_; }
  // True when construction created the node (destruction then climbs).
  bool isRegistered() const noexcept { return registered_; }

 protected:
  // Copies the line into the node and refreshes the node's current line.
  void consolidateNode(const StatusLine* line);

 private:
  void traceNode(const char* heading);

  StatusNodeName name_;
  StatusNode* node_ = nullptr;
  bool registered_ = false;
};
