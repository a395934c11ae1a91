#pragma once
// The verification-protocol builders: one document item outside any print
// shell (chain) or all items of a print shell (shell), and the extended
// forms the protocol creation uses.
#include <string>
#include <vector>

#include "report/doc/VerificationStrategie.h"

// The final verdict rules of the builders.
enum class VerdictRule { Chain, ExtendedChain, Shell };

// The verdict of an item from its data, certificate and online results; the
// worst check decides: a revocation at or before the signing time or an
// unknown certificate anywhere on a path gives 1, an unverified responder or
// (extended chain) an answer older than the signing time gives 2.
void decideVerdict(ProtocollResult& result, bool haveVerifier, bool revokedBeforeSigning, VerdictRule rule);
// A verdict of verified locally only becomes verified when the CRL answers
// of every signer's path are good (as the verification counts them).
void countCrlAnswers(ProtocollResult& result, const ProtocolItem& item);

// The items of the print shell of the item at index, in container order.
bool collectShellItems(const ProtocolItemList* container, int index, std::vector<ProtocolItem*>& items);

class ChainVerificationProtocoll : public VerificationStrategie {
 public:
  using VerificationStrategie::VerificationStrategie;

  bool createDataVerificationProtocoll(UniString& directory, UniString& xmlPath, ProtocollResult* result, int modeMask,
                                       bool responderPaths, bool unread, bool itemSubdirectory) override;
  bool createDocumentaionTree(int modeMask, ProtocollResult* result) override;

  ProtocolItem* documentedItem = nullptr;

 protected:
  bool runChain(UniString& directory, UniString& xmlPath, ProtocollResult* result, int modeMask, bool extended,
                bool itemSubdirectory);
};

class ShellVerificationProtocoll : public VerificationStrategie {
 public:
  ShellVerificationProtocoll(bool certDocumentation, bool certPaths, bool writeSource, bool writeSourceAlways);

  bool createDataVerificationProtocoll(UniString& directory, UniString& xmlPath, ProtocollResult* result, int modeMask,
                                       bool responderPaths, bool unread, bool itemSubdirectory) override;
  bool createDocumentaionTree(int modeMask, ProtocollResult* result) override;

  ProtocollResult* getShellResult() { return &shellResult; }

  std::vector<ProtocolItem*> shellItems;
  std::string shellTime;
  ProtocollResult shellResult{true, true};

 protected:
  bool runShell(UniString& directory, UniString& xmlPath, ProtocollResult* result, int modeMask, bool extended,
                bool itemSubdirectory);
};

class ExtendedChainVerificationProtocoll : public ChainVerificationProtocoll {
 public:
  using ChainVerificationProtocoll::ChainVerificationProtocoll;

  bool createDataVerificationProtocoll(UniString& directory, UniString& xmlPath, ProtocollResult* result, int modeMask,
                                       bool responderPaths, bool unread, bool itemSubdirectory) override;
};

class ExtendedShellVerificationProtocoll : public ShellVerificationProtocoll {
 public:
  using ShellVerificationProtocoll::ShellVerificationProtocoll;

  bool createDataVerificationProtocoll(UniString& directory, UniString& xmlPath, ProtocollResult* result, int modeMask,
                                       bool responderPaths, bool unread, bool itemSubdirectory) override;
  void setShellItems(const std::vector<ProtocolItem*>& items);

 private:
  std::vector<ProtocolItem*> extendedItems_;
};
