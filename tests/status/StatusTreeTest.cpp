#include "status/StatusTree.h"

#include "core/TraceTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

class StatusTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StatusOutputSettings::getInstance()->set(nullptr, false);
    tree = StatusTree::getInstance();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->getCurrentNode(), tree->getRoot());
  }
  void TearDown() override { tree->getRoot()->clearTexts(); }
  StatusTree* tree = nullptr;
};

// "text/status" per line, "--" for a separator.
std::string renderLines(const StatusNode* node) {
  std::string out;
  for (int i = 0; i < node->lineCount(); ++i) {
    const StatusLine& line = node->lineAt(i);
    if (!out.empty()) out += ';';
    out += line.separator ? std::string("--") : line.text.toString() + "/" + std::to_string(line.status);
  }
  return out;
}

// name{lines}(children), with the case's name prefix left out.
std::string render(const StatusNode* node, const std::string& prefix) {
  std::string out = node->getName().toString().substr(prefix.size()) + "{" + renderLines(node) + "}";
  if (node->childCount() == 0) return out;
  out += "(";
  for (int i = 0; i < node->childCount(); ++i) out += (i > 0 ? "," : "") + render(node->childAt(i), prefix);
  return out + ")";
}

// Runs a print sequence; printers are named prefix + name. Steps:
//   +K / +K=N   construct printer K (named K, or N)     -K  destroy printer K
//   K:p TEXT M  print TEXT with mode M                   K:s separator
//   K:a TEXT F  append TEXT with flags F                 K?S expect getLineStatus S
//   @N          expect the current node N ("@" the root)
void runSequence(StatusTree* tree, const std::string& prefix, const std::vector<std::string>& steps) {
  std::map<std::string, std::unique_ptr<TreePrinter>> printers;
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    if (step[0] == '+') {
      std::string key = step.substr(1), name = key;
      if (size_t eq = key.find('='); eq != std::string::npos) {
        name = key.substr(eq + 1);
        key = key.substr(0, eq);
      }
      printers[key] = std::make_unique<TreePrinter>(nullptr, StatusNodeName(UniString(prefix + name)));
    } else if (step[0] == '-') {
      printers.erase(step.substr(1));
    } else if (step[0] == '@') {
      StatusNode* expected = step.size() == 1 ? tree->getRoot() : tree->findNode(UniString(prefix + step.substr(1)));
      EXPECT_EQ(tree->getCurrentNode(), expected);
    } else if (size_t q = step.find('?'); q != std::string::npos) {
      EXPECT_EQ(printers.at(step.substr(0, q))->getLineStatus(), std::stoi(step.substr(q + 1)));
    } else {
      size_t colon = step.find(':');
      TreePrinter& printer = *printers.at(step.substr(0, colon));
      std::istringstream args(step.substr(colon + 2));
      std::string text;
      int32_t value = 0;
      args >> text >> value;
      if (text == "_") text.clear();
      switch (step[colon + 1]) {
        case 'p': EXPECT_NE(printer.print(UniString(text), value), nullptr); break;
        case 's': printer.printSeparator(); break;
        case 'a': printer.appendText(UniString(text), value); break;
        default: FAIL() << "bad step";
      }
    }
  }
}

// The case's top nodes below the root.
std::string renderCase(StatusTree* tree, const std::string& prefix) {
  std::string out;
  StatusNode* root = tree->getRoot();
  for (int i = 0; i < root->childCount(); ++i) {
    StatusNode* child = root->childAt(i);
    if (child->getName().toString().rfind(prefix, 0) != 0) continue;
    out += (out.empty() ? "" : ",") + render(child, prefix);
  }
  return out;
}

TEST_F(StatusTreeTest, PrintSequencesBuildTheExpectedTree) {
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    const char* tree;
  };
  const Case cases[] = {
      {"nested printers of different names", {"+A", "@A", "+B", "@B", "-B", "@A", "-A", "@"}, "A{}(B{})"},
      {"siblings in creation order",
       {"+A", "+B", "B:p b 1", "-B", "+C", "C:p c 2", "-C", "-A", "@"},
       "A{}(B{b/1},C{c/2})"},
      {"three levels", {"+A", "+B", "+C", "@C", "-C", "-B", "-A", "@"}, "A{}(B{}(C{}))"},
      {"a second printer of the name reuses the node and stays put",
       {"+A", "A:p x 1", "-A", "@", "+A", "@", "A:p y 2", "-A", "@"},
       "A{x/1;y/2}"},
      {"nested printer of an equal name shares the node",
       {"+A", "A:p outer 1", "+B=A", "@A", "B:p inner 2", "+C", "@C", "-C", "@A", "-B", "@A", "A:p again 4", "-A",
        "@"},
       "A{outer/1;inner/2;again/4}(C{})"},
      {"an existing name deeper in the tree is found from anywhere",
       {"+A", "+B", "-B", "-A", "+C", "+D=B", "@C", "D:p late 8", "-D", "@C", "-C", "@"},
       "A{}(B{late/8}),C{}"},
      {"destroyed out of order: climbs from the current node",
       {"+A", "+B", "-A", "@A", "B:p b 1", "-B", "@"},
       "A{}(B{b/1})"},
      {"appends copy the current line",
       {"+A", "A:a x 1", "A?1", "A:a y 2", "A?3", "A:p line 0", "A?3", "A:a _ 8", "A?8", "-A"},
       "A{x/1;x y/3;line/0;x y /8}"},
      {"separators and every mode are stored",
       {"+A", "A:p one 4", "A:s", "A:p two 1024", "A:p all -1", "-A"},
       "A{one/4;--;two/1024;all/-1}"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string prefix = "seq" + std::to_string(index++) + ".";
    runSequence(tree, prefix, c.steps);
    EXPECT_EQ(renderCase(tree, prefix), c.tree);
    EXPECT_EQ(tree->getCurrentNode(), tree->getRoot());
  }
}

TEST_F(StatusTreeTest, NodeKeepsThePrintersCurrentLine) {
  TreePrinter printer(nullptr, StatusNodeName("current.A"));
  EXPECT_TRUE(printer.isRegistered());
  EXPECT_EQ(printer.getModeMask(), -1);
  printer.appendText(UniString("x"), 1);
  printer.appendText(UniString("y"), 2);
  StatusLine current = printer.getNode()->getCurrentLine();
  EXPECT_EQ(current.text.toString(), "x y");
  EXPECT_EQ(current.status, 3);
  EXPECT_FALSE(current.separator);
  // A print refreshes it too, without changing it.
  printer.print(UniString("p"), 16);
  EXPECT_EQ(printer.getNode()->getCurrentLine().text.toString(), "x y");
  EXPECT_EQ(printer.getNode()->lineCount(), 3);
  // The node outlives a clear of the printer's own lines.
  printer.clear();
  EXPECT_EQ(printer.lineCount(), 0);
  EXPECT_EQ(printer.getNode()->lineCount(), 3);
}

TEST_F(StatusTreeTest, TreePrinterOperationsCopyOneLineEach) {
  TreePrinter printer(nullptr, StatusNodeName("ops.A"));
  printer.printNumber(UniString("n=%ls"), 7, 1);
  printer.printText(UniString("t=%ls"), UniString("v"), 2);
  printer.printAnsiText(UniString("a=%ls"), "w", 4);
  printer.printBytes(UniString("b=%ls"), ByteVec{0xDE, 0xAD}, 8);
  printer.printSeparator();
  printer.appendLabeledText(UniString("e=%ls"), "z", 32);
  EXPECT_EQ(renderLines(printer.getNode()), "n=7/1;t=v/2;a=w/4;b=DE AD /8;--;e=z/32");
  EXPECT_EQ(printer.lineCount(), 5);
}

TEST_F(StatusTreeTest, FindNodeByNameAndBelowANode) {
  EXPECT_EQ(tree->findNode(StatusNodeName("dummy")), tree->getRoot());
  EXPECT_EQ(tree->getRoot()->findNode(StatusNodeName("dummy")), tree->getRoot());
  TreePrinter a(nullptr, StatusNodeName("find.A"));
  TreePrinter b(nullptr, StatusNodeName("find.B"));
  EXPECT_EQ(tree->findNode(StatusNodeName("find.B")), b.getNode());
  EXPECT_EQ(a.getNode()->findNode(StatusNodeName("find.B")), b.getNode());
  EXPECT_EQ(b.getNode()->findNode(StatusNodeName("find.A")), nullptr);
  EXPECT_EQ(b.getNode()->getParent(), a.getNode());
  EXPECT_EQ(tree->findNode(StatusNodeName("find.b")), nullptr);
  EXPECT_EQ(tree->findNode(StatusNodeName("find.missing")), nullptr);
  EXPECT_TRUE(StatusNodeName("x") == StatusNodeName(UniString(u"x")));
  EXPECT_FALSE(StatusNodeName("x") == StatusNodeName("X"));
}

TEST_F(StatusTreeTest, LineQueriesOfANode) {
  TreePrinter printer(nullptr, StatusNodeName("lines.A"));
  for (const char* t : {"a", "b"}) printer.print(UniString(t), 1);
  printer.printSeparator();
  printer.print(UniString("c"), 99);
  printer.printSeparator();
  printer.print(UniString("d"), 100);
  StatusNode* node = printer.getNode();
  struct Case {
    int n;
    int separators;
  };
  for (Case c : {Case{-3, 0}, Case{0, 0}, Case{2, 0}, Case{3, 1}, Case{5, 2}, Case{60, 2}})
    EXPECT_EQ(node->countSeparators(c.n), c.separators) << c.n;
  ASSERT_NE(node->findLineByStatus(99), nullptr);
  EXPECT_EQ(node->findLineByStatus(99)->text.toString(), "c");
  EXPECT_EQ(node->findLineByStatus(1)->text.toString(), "a");
  EXPECT_EQ(node->findLineByStatus(7), nullptr);
  EXPECT_TRUE(node->lineAt(6).text.empty());
  EXPECT_FALSE(node->lineAt(-1).separator);
  node->resizeLines(2);
  EXPECT_EQ(renderLines(node), "a/1;b/1");
  node->resizeLines(4);
  EXPECT_EQ(renderLines(node), "a/1;b/1;/0;/0");
  node->resizeLines(0);
  EXPECT_EQ(node->lineCount(), 0);
}

TEST_F(StatusTreeTest, ClearTextsKeepsEveryNode) {
  auto a = std::make_unique<TreePrinter>(nullptr, StatusNodeName("clear.A"));
  auto b = std::make_unique<TreePrinter>(nullptr, StatusNodeName("clear.B"));
  a->print(UniString("a"), 1);
  b->print(UniString("b"), 1);
  b->appendText(UniString("err"), 4);
  StatusNode* nodeA = a->getNode();
  StatusNode* nodeB = b->getNode();
  b.reset();
  a.reset();
  tree->getRoot()->clearTexts();
  EXPECT_EQ(tree->findNode(StatusNodeName("clear.A")), nodeA);
  EXPECT_EQ(tree->findNode(StatusNodeName("clear.B")), nodeB);
  EXPECT_EQ(nodeB->getParent(), nodeA);
  EXPECT_EQ(nodeA->lineCount(), 0);
  EXPECT_EQ(nodeB->lineCount(), 0);
  EXPECT_TRUE(nodeB->getCurrentLine().text.empty());
  EXPECT_EQ(nodeB->getCurrentLine().status, 0);
}

TEST_F(StatusTreeTest, RegistrationAndCopiesAreTraced) {
  std::string out;
  {
    TraceCapture capture("all nohdr");
    {
      TreePrinter outer(nullptr, StatusNodeName("trace.A"));
      TreePrinter inner(nullptr, StatusNodeName("trace.A"));
      outer.printAnsiText(UniString("v=%ls"), "w", 2);
      outer.getNode()->traverse(0);
    }
    out = capture.text();
  }
  for (const char* expected :
       {"register printer trace.A\n", "unregister printer trace.A\n", "VORHER-------------------------------------\n",
        "NACHHER-------------------------------------\n", "printNodes 1\n", "msg        v=w\n",
        "Printer: 0 Txt: v=w Mode: 2/-1 IsSet: yes\n", "Msg 1/1 / Mode 2: v=w\r\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  // The second printer shares the node: one registration climbs back.
  size_t first = out.find("unregister printer");
  EXPECT_EQ(out.find("unregister printer", first + 1), std::string::npos);
}

class RecordingTranslator : public StatusTranslator {
 public:
  UniString translate(const std::string& nodeName, int32_t mode, const UniString& text) override {
    return UniString(nodeName + "|" + std::to_string(mode) + "|" + text.toString());
  }
};

TEST_F(StatusTreeTest, TranslateGoesToTheInstalledTranslator) {
  EXPECT_TRUE(tree->translate("PK7Parser", 8, UniString("t")).empty());
  RecordingTranslator translator;
  tree->setTranslator(&translator);
  EXPECT_EQ(tree->translate("OCSPProtocoll", 8, UniString("line")).toString(), "OCSPProtocoll|8|line");
  tree->setTranslator(nullptr);
  EXPECT_TRUE(tree->translate("OCSPProtocoll", 8, UniString("line")).empty());
}

TEST_F(StatusTreeTest, TreePrinterWritesToTheSettingsOutput) {
  class Output : public StatusOutput {
   public:
    bool isOpen() override { return true; }
    bool wantsRestart() override { return false; }
    bool write(UniString text) override {
      texts += text.toString() + ";";
      return true;
    }
    std::string texts;
  } output;
  StatusOutputSettings::getInstance()->set(&output, true);
  {
    TreePrinter printer(nullptr, StatusNodeName("output.A"));
    printer.print(UniString("one"), 4);
    printer.printSeparator();
    printer.appendText(UniString("cur"), 1);
  }
  StatusOutputSettings::getInstance()->set(nullptr, false);
  EXPECT_EQ(output.texts, "one;");
}

TEST_F(StatusTreeTest, TwoThreadsPrintingAtOnceKeepBothReportsWhole) {
  constexpr int kLines = 2000;
  auto work = [](const char* name) {
    TreePrinter printer(nullptr, StatusNodeName(name));
    for (int i = 0; i < kLines; ++i) {
      printer.print(UniString(std::to_string(i)), i % 7);
      if (i % 100 == 0) printer.appendText(UniString("e"), 1);
    }
  };
  std::thread first(work, "threads.A");
  std::thread second(work, "threads.B");
  first.join();
  second.join();
  EXPECT_EQ(tree->getCurrentNode(), tree->getRoot());
  for (const char* name : {"threads.A", "threads.B"}) {
    SCOPED_TRACE(name);
    StatusNode* node = tree->findNode(StatusNodeName(name));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->lineCount(), kLines + kLines / 100);
    int printed = 0, appended = 0;
    for (int i = 0; i < node->lineCount(); ++i) {
      const StatusLine& line = node->lineAt(i);
      if (line.text.toString()[0] == 'e') {
        ++appended;
        continue;
      }
      EXPECT_EQ(line.text.toString(), std::to_string(printed));
      EXPECT_EQ(line.status, printed % 7);
      ++printed;
    }
    EXPECT_EQ(printed, kLines);
    EXPECT_EQ(appended, kLines / 100);
    EXPECT_EQ(node->getCurrentLine().status, 1);
  }
}

}  // namespace
