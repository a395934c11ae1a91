/*
 * Lets a test fill the process-wide status tree by hand, have it written as XML and check the
 * result as text. A test holds an XmlTreeScope, prints its lines with printLines, collects the
 * output in a string stream and hands the bytes to xmllintAccepts or elementPaths. The scope has
 * to outlive both printing and writing, because the tree is given a bare pointer to the scope's
 * translator. The checks start programs through the shell, so xmllint and python3 must be
 * installed. The free functions are inline since several test files include them.
 */
#pragma once
// Shared pieces of the XML documentation tests: a line translator that picks
// labels by node name as the API context's does, a stand-in document item,
// well-formedness checks by xmllint and python3, and a fresh status tree.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileTestSupport.h"
#include "messages/MsgTextData.h"
#include "messages/Pk72StrMap.h"
#include "messages/TspMsgMap.h"
#include "messages/Vxb2StrMap.h"
#include "report/CertVerifyPrinter.h"
#include "report/ProtocollIntro.h"
#include "report/VerificationStatusTree.h"

// Labels by node name and line status, passed through formatEntityname.
class XmlTestTranslator : public StatusTranslator {
 public:
  // Turns the label into a finished element name, so the tree holds names and not display texts:
  // SectionNode with status 2 gives SectionNode2.
  UniString translate(const std::string& node, int32_t mode, const UniString& text) override {
    UniString label = labelOf(node, mode, text);
    return UniString(formatEntityname(toLatin1Bytes(label.wstr())));
  }

  // Answers the raw label. A node or status that the lists don't know gets node name plus number,
  // while the certificate and intro nodes return what their own functions give, without this
  // fallback.
  static UniString labelOf(const std::string& node, int32_t mode, const UniString& text) {
    auto other = [&]() { return UniString(node + std::to_string(mode)); };
    // Both nodes share their labels, so a responder certificate has the same element names as one
    // in the signature's path.
    if (node == "CertStatus" || node == "OCSPCerts") return CertStatus::getLabel(mode, text);
    if (node == "ProtocollIntro") return getIntroLabel(mode);
    if (node == "ProtocollResultIntro") return getResultIntroLabel(mode);
    if (node == "ShellProtocollIntro") return getShellIntroLabel(mode);
    if (node == "PK7Parser") {
      switch (mode) {
        case 2: case 4: case 16: case 32: return UniString(getPk7MsgText(PK7_ERR_READFILE));
        case 8: return UniString(getPk7MsgText(PK7_OK_READFILE_BYTES));
        case 1024: return UniString(getPk7MsgText(PK7_OK_READFILE_CERTS));
        default: return other();
      }
    }
    if (node == "PK7Creator") {
      int32_t id = 0;
      // Statuses are compared as whole values, not bit by bit: 5 has a label of its own although
      // it is 4 + 1, and 33 to 36 go with 16, not with 32.
      switch (mode) {
        case 1: id = PK7_OK_VERIFILE_CERTSUBJECT; break;
        case 2: id = PK7_OK_VERIFILE_SIGNTIME; break;
        case 4: id = PK7_OK_VERIFILE_DIGESTALG; break;
        case 5: id = PK7_OK_VERIFILE_SRCNAME; break;
        case 8: id = PK7_OK_VERIFILE_ENCALG; break;
        case 16: case 33: case 34: case 35: case 36: case 64: id = PK7_OK_VERIFILE_SIGNVAL; break;
        case 32: id = PK7_OK_VERIFILE_MSGHASHVAL; break;
        case 128: id = PK7_OK_VERIFILE_KEYMODVAL; break;
        case 256: id = PK7_OK_VERIFILE_KEYEXPVAL; break;
        case 512: id = PK7_OK_VERIFILE_SIGNHASHVAL; break;
        case 1024: id = PK7_OK_VERIFILE_AUTHATTRHASHVAL; break;
        case 2048: id = PK7_OK_VERIFILE_HASHFROMAUTHATTRVAL; break;
        default: return other();
      }
      return UniString(getPk7MsgText(id));
    }
    if (node == "TSPParser") {
      // The position in the array is the bit number: status 1 takes the first entry, 8 the fourth
      // (TSP_SERIALNUMBER) and 2048 the twelfth. A status with two bits, such as 3, matches none.
      // The loop bound must follow the array's length.
      static const int32_t ids[] = {TSP_STATUS, TSP_VERSION, TSP_POLICYID, TSP_SERIALNUMBER,
                                    TSP_SIGNINGTIME, TSP_SIGNERINFO, TSP_SIGNER_SERIALNUMBER,
                                    TSP_SIGNER_MESSAGEDIGEST_ALGORITHM, TSP_SIGNER_MESSAGEDIGEST,
                                    TSP_SIGNATUREALGORITHM, TSP_SIGNATURE, TSP_MESSAGEDIGEST};
      for (int bit = 0; bit < 12; ++bit)
        if (mode == (1 << bit)) return UniString(getTspMsgText(ids[bit]));
      return other();
    }
    if (node == "QvtData") {
      switch (mode) {
        case 2: return UniString(getVxbMsgText(VXB_OK_READFILE_CERTS));
        case 4: return UniString(getVxbMsgText(VXB_OK_READFILE_SIGNER));
        case 8: return UniString(getVxbMsgText(VXB_OK_READFILE_BYTES));
        case 16: return UniString(getVxbMsgText(VXB_VLOG_OPENFILENAME));
        case 32: return UniString(getVxbMsgText(VXB_OK_VERIFILE_VERITIME));
        case 64: case 128: return UniString(getVxbMsgText(VXB_VLOG_PROOFRESULT));
        default: return other();
      }
    }
    return other();
  }
};

// Installs the translator for one test and empties the tree's texts.
class XmlTreeScope {
 public:
  XmlTreeScope() {
    StatusTree* tree = StatusTree::getInstance();
    tree->getRoot()->clearTexts();
    tree->setTranslator(&translator_);
  }
  // Takes the translator out before its object goes. The texts stay in the tree until the next
  // scope clears them.
  ~XmlTreeScope() { StatusTree::getInstance()->setTranslator(nullptr); }
  // A copy's destructor would remove the translator while the first scope is still in use.
  XmlTreeScope(const XmlTreeScope&) = delete;
  XmlTreeScope& operator=(const XmlTreeScope&) = delete;

 private:
  XmlTestTranslator translator_;
};

// Answers the writer's questions from plain fields that a test can set. With depths = {5} there is
// one item, index 0 gives 5, and an index outside the list gives 0.
class StubDocumentItem : public XmlDocumentItem {
 public:
  int getCertItemCount() const override { return static_cast<int>(depths.size()); }
  int getSignerCertPathDepth(int index) const override {
    if (index < 0 || static_cast<size_t>(index) >= depths.size()) return 0;
    return depths[static_cast<size_t>(index)];
  }
  bool wasInMatcode() const override { return matcode; }

  std::vector<int> depths;
  bool matcode = false;
};

// Prints lines into a node of the tree; the printer's node keeps them.
inline void printLines(const char* node, const std::vector<std::pair<int32_t, std::string>>& lines) {
  TreePrinter printer(nullptr, StatusNodeName(node));
  for (const auto& [mode, text] : lines) {
    // -1 is not a status but asks for a separator; the text beside it is ignored. A separator
    // takes up a line index like any other line.
    if (mode == -1)
      printer.printSeparator();
    else
      printer.print(UniString(utf8ToUtf16(text)), mode);
  }
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the CR LF pairs and Latin-1 bytes as they are.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// On POSIX the result is a wait status and not the plain exit code, so compare it with 0 only.
inline int runCommand(const std::string& command) { return std::system(command.c_str()); }

// xmllint --noout on the document (in a scratch folder gone after the check).
inline bool xmllintAccepts(const std::string& bytes, const std::string& name = "doc.xml") {
  ScratchDir dir;
  std::string path = dir.put(name, bytes);
  int rc = runCommand("xmllint --noout '" + path + "' 2>'" + path + ".err'");
  // Fails the test even if the caller ignores the result, and reads the messages while the scratch
  // folder still exists.
  if (rc != 0) ADD_FAILURE() << "xmllint: " << slurp(path + ".err");
  return rc == 0;
}

// Runs a python3 script (argument 1: the document) and answers its output.
inline std::string runPython(const std::string& script, const std::string& bytes, const std::string& name) {
  ScratchDir dir;
  std::string path = dir.put(name, bytes);
  dir.put(name + ".py", script);
  // Fixes the output encoding whatever the locale. Error output joins the result, so a failed run
  // shows up in the text that assertions print.
  std::string command = "PYTHONIOENCODING=utf-8 python3 '" + path + ".py' '" + path + "' 2>&1";
  std::string out;
  // If the command cannot be started, the answer is an empty string.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The element paths of the document as python's xml.etree reads it as
// ISO-8859-1: one line per element, "/"-joined tag path, a tab, the text
// stripped (UTF-8).
inline std::string elementPaths(const std::string& bytes, const std::string& name = "paths.xml") {
  // The raw literal leaves \r, \n and \t for Python to interpret. A parent's line comes before
  // those of its children, so the lines follow document order. Line feeds within a text become "|"
  // to keep one line per element: "a\r\nb" gives "a|b".
  static const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
tree = ET.parse(sys.argv[1])
def walk(e, path):
    p = path + "/" + e.tag
    t = (e.text or "").strip().replace("\r", "").replace("\n", "|")
    sys.stdout.write(p + "\t" + t + "\n")
    for c in e:
        walk(c, p)
walk(tree.getroot(), "")
)PY";
  return runPython(script, bytes, name);
}
