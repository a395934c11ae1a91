#pragma once
// The XML verification documentation: what the verifying objects left in the
// status tree, written as one ISO-8859-1 document with CR LF lines.
//
// Element names come from catalog headings and line labels (formatEntityname);
// tag texts are built first and written later or collected and reordered, so
// the open-element stack changes when a tag text is built. The stack is
// process-wide: documentLock() serialises whole documents.
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "report/ProtocollResult.h"
#include "status/InsertionSortedKeyList.h"
#include "status/StatusTree.h"

// What the documentation reads of a document item.
class XmlDocumentItem {
 public:
  virtual ~XmlDocumentItem();
  virtual int getCertItemCount() const = 0;
  // X509Certificate::getCertPathDepth of signer entry i's certificate.
  virtual int getSignerCertPathDepth(int index) const = 0;
  virtual bool wasInMatcode() const = 0;
  // Signer i's own verdict where the item knows it: 1 valid, 0 not valid;
  // -1: the item's result stands for each of its signers.
  virtual int signerResult(int index) const {
    (void)index;
    return -1;
  }
  // Where the item's last verification wrote into the status tree, when it
  // knows: the lines of the signature check node before and after signer
  // i's check, and of the data node after the item (several items share
  // the nodes). False and -1 where it does not.
  virtual bool signerProofLines(int index, int& before, int& after) const {
    (void)index;
    before = after = -1;
    return false;
  }
  virtual int dataLinesAfter() const { return -1; }
};

// Letters and digits of the label, words capitalised after blanks, umlauts
// spelled out; "x" in front of a leading digit. Bytes are Latin-1.
std::string formatEntityname(const std::string& text);
// Latin-1 bytes of a text; units beyond U+00FF become '?'.
std::string toLatin1Bytes(const std::u16string& text);

// Text content: the seven German letters as character references, the five
// entities, other Latin-1 characters raw, characters beyond Latin-1 as
// character references, and control characters XML cannot hold as U+FFFD.
std::string escapeXmlText(const std::u16string& text);
// The same for Latin-1 bytes.
std::string escapeXmlText(const std::string& latin1);

std::string buildBeginTag(const UniString& label);
std::string buildBeginTag(const std::string& latin1Label);
// Empty when no element is open.
std::string buildEndTag();
void beginTag(const UniString& label, std::ostream& stream);
void endTag(std::ostream& stream);
// Number of open elements.
int openElementDepth();
// Serialises documents, which share the open-element stack.
std::unique_lock<std::recursive_mutex> documentLock();

// The element name text of a heading of the container family (VXB_VDOC_...).
UniString headingLabel(int32_t vxbId);

// The element of line i of the node: the line's label, its escaped text, CR
// LF, the end tag. A label that gives no name falls back to the node name
// and the status.
std::string buildLineElement(const StatusNode* node, const std::string& nodeName, int lineIndex,
                             const UniString& translateText = UniString());

// Writes the selected lines of one section (-1: all) of a node.
void printOrderedNodeContent(const StatusNode* node, const std::string& nodeName, std::ostream& stream, int section,
                             int32_t modeMask, const SortKeyArray* order);

// Select modes of the certificate region walker.
enum : int32_t { kCertSelectSignature = 1, kCertSelectIssuer = 2, kCertSelectAll = 3 };

// Writes the lines of one certificate region and answers the next start
// line; a group left open at the end of its region is closed there.
int printOrderedCertNodeContent(const StatusNode* node, const std::string& nodeName, std::ostream& stream, int section,
                                int start, int32_t select, bool* root, int32_t modeMask, const SortKeyArray* order);

void writeCertStatusContent(StatusTree* tree, std::ostream& stream, int section, int start);
void writeSignCertLines(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                        int32_t select, bool* root);
int writeCertContent(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                     int32_t select, bool* root);
int writeCertificateProof(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                          int32_t select, bool* root);
void writeProofResult(StatusTree* tree, std::ostream& stream, int section, int start, const std::string& nodeName,
                      int32_t select, bool* root);

class VerificationStatusTree {
 public:
  struct CertStatusWalk {
    StatusTree* tree = nullptr;
    const XmlDocumentItem* item = nullptr;
    int dataIndex = 0;
    int section = 0;
    int* start = nullptr;
    int ocspCounter = 0;
    int ocspStart = 0;
    bool withOcsp = true;
    std::ostream* stream = nullptr;
    std::string nodeName = "CertStatus";
  };

  // The single-item document.
  bool traverse(StatusTree* tree, const XmlDocumentItem& item, std::ostream& stream, int dataIndex);
  // The print-shell document of the items in container order.
  bool traverse(StatusTree* tree, std::vector<const XmlDocumentItem*> items, const ProtocollResult& shellResult,
                std::ostream& stream);
  bool traverseCertStatus(CertStatusWalk walk);

  bool withIssuerOcsp = true;

 private:
  // proofSection: the signature check node's section of the signer, or -2
  // for a signer whose check wrote nothing there.
  void writeSignature(StatusTree* tree, const XmlDocumentItem& item, std::ostream& stream, int signature,
                      int proofSection, int introSection, int dataSection, int ocspSection, int& nextStart);
};
