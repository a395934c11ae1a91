/*
 * Writes a verification protocol and then its XML documentation, for a single item or for a shell.
 * The item's shell number selects the builder, which gets the OCSP printer as its online verifier
 * and has to run first, because it yields the path of the XML file. The shared status tree is then
 * traversed into that file. Failure at any stage returns false, and what was written before it is
 * not removed here.
 */
#include "report/doc/QvtCreateVerificationProtocollFz.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "core/File.h"
#include "core/Trace.h"
#include "platform/FileSystem.h"
#include "report/CertVerifyPrinter.h"
#include "report/VerificationStatusTree.h"
#include "report/doc/OCSPPrint.h"
#include "report/doc/VerificationProtocoll.h"

bool QvtCreateVerificationProtocollFz::create(ProtocolCreationParams* params, ProtocollResult* result,
                                              UniString& xmlPath, bool itemSubdirectory) {
  TRACE_SCOPE("QvtCreateVerificationProtocollFz::create");
  TRACE("Start...");
  if (params == nullptr || params->item == nullptr || result == nullptr) return false;
  // Each signer's path shows the same issuers again.
  CertTextScope certificateTexts;
  ProtocolItem* item = params->item;
  std::unique_ptr<VerificationStrategie> builder;
  ExtendedChainVerificationProtocoll* chain = nullptr;
  ExtendedShellVerificationProtocoll* shell = nullptr;
  // Exactly one of chain and shell gets set. Both merely point at the object that builder owns,
  // and after the build they decide which traversal runs.
  if (item->getShellNumber() == -1) {
    auto made = std::make_unique<ExtendedChainVerificationProtocoll>(true, true, true, true);
    made->documentedItem = item;
    chain = made.get();
    builder = std::move(made);
  } else {
    auto made = std::make_unique<ExtendedShellVerificationProtocoll>(true, true, true, true);
    std::vector<ProtocolItem*> items;
    if (!collectShellItems(params->container, params->shellIndex, items)) TRACE("no shell items");
    made->setShellItems(items);
    shell = made.get();
    builder = std::move(made);
  }
  UniString directory;
  // A set option wins over the directory of the item's export file. An empty directory gets no
  // separator below, since a separator alone would name the root.
  if (params->directoryOption != nullptr && params->directoryOption->set)
    directory = params->directoryOption->directory;
  else
    directory = UniString(File::getDirectory(item->getExportDataFilePath().toString()));
  if (!directory.empty()) File::appendSeperator(directory);
  // The protocol directory may be one others write into (the dialog's too):
  // nothing under it is written through a link planted there.
  platform::NoFollowFolder noFollow(directory.toString());

  // The printer keeps a plain pointer to this object, so it is declared before the printer and
  // outlives it.
  PerformUiOcspVerificationProtocoll check(params->gui, params->ocspAddress, params->serverSettings,
                                           params->proxySettings);
  check.setProgress(params->progress);
  OCSPPrint printer(params->gui, params->ocspAddress, params->serverSettings, params->proxySettings);
  printer.check = &check;
  builder->setOnlineVerifier(&printer);
  builder->setExportSigned(true);
  TRACE("Create...");
  if (!builder->createProtocoll(directory, xmlPath, result, -1, true, true, itemSubdirectory)) {
    TRACE("!createDataVerificationProtocoll");
    return false;
  }
  VerificationStatusTree documentation;
  // Opened without following a link that stands under the name; the
  // stream writes through the descriptor.
  std::string xmlName = xmlPath.toString();
  int fd = ::open(xmlName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | platform::noFollowFlag(xmlName), 0666);
  if (fd < 0 && errno == ELOOP) platform::noteRefusedLink(xmlName);
  if (fd < 0) platform::noteFailedWrite(xmlName, errno);
  std::ofstream stream;
  if (fd >= 0) {
    // A standard stream cannot take over a descriptor, so it opens the descriptor's entry under
    // /proc. That reaches the file already opened without looking its name up again. The stream
    // then holds a descriptor of its own, and fd can be closed.
    stream.open("/proc/self/fd/" + std::to_string(fd), std::ios::binary | std::ios::out | std::ios::trunc);
    ::close(fd);
  }
  if (fd < 0 || !stream) {
    TRACE("cannot open %s", xmlPath.toString().c_str());
    return false;
  }
  TRACE("Traverse...");
  StatusTree* tree = StatusTree::getInstance();
  if (chain != nullptr) {
    documentation.traverse(tree, *item, stream, 0);
  } else {
    std::vector<const XmlDocumentItem*> items(shell->shellItems.begin(), shell->shellItems.end());
    documentation.traverse(tree, items, *shell->getShellResult(), stream);
    // The caller learns the verdict and the checks the documentation states.
    const ProtocollResult& summary = *shell->getShellResult();
    // Only the shell case copies a result here, from the summary the builder keeps for the shell
    // as a whole.
    result->verdict = summary.verdict;
    result->dataVerified = summary.dataVerified;
    result->dataModified = summary.dataModified;
    result->dataCertSignStatus = summary.dataCertSignStatus;
    result->onlineVerified = summary.onlineVerified;
    result->revocationAnswered = summary.revocationAnswered;
    result->revocationAnswers = summary.revocationAnswers;
  }
  // Buffered data may fail to reach the file only at this point, so the state is tested after
  // flush and close; an earlier error stays set in the stream.
  stream.flush();
  stream.close();
  // A documentation that could not be written whole is no protocol.
  bool written = !stream.fail();
  TRACE("Finished");
  if (!written) {
    TRACE("write %s failed", xmlPath.toString().c_str());
    platform::noteFailedWrite(xmlName, errno);
  }
  return written;
}
