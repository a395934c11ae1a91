/*
 * Documents verified items: it prints the signers' time-stamp and certificate sections into the
 * shared status tree, forms a verdict in a ProtocollResult, and fills the protocol directory with
 * copied or exported files. runChain handles one item and runShell a list of them. Both build the
 * tree first, then make the directory, run the optional online check and copy the item's texts,
 * and only then call decideVerdict and countCrlAnswers, which read the fields set before. The
 * verdict in turn controls whether files are written. A failing step leaves through a local finish
 * lambda, which still hands the directory back to the caller.
 */
#include "report/doc/VerificationProtocoll.h"

#include <sys/stat.h>

#include "asn1/Time.h"
#include "certstore/CertStatusProof.h"
#include "certstore/X509Manager.h"
#include "cms/TSPParser.h"
#include "core/DirectoryQT05.h"
#include "core/File.h"
#include "core/Trace.h"
#include "report/CertVerifyPrinter.h"
#include "report/ProtocollIntro.h"
#include "messages/EnumStringMap.h"
#include "platform/FileSystem.h"
#include "report/doc/OnlineAnswerText.h"
#include "report/doc/TimeStampNote.h"

namespace {

const char* trueFalse(bool value) { return value ? "true" : "false"; }

std::string normalizedNow() {
  std::string text;
  Time().getTimeText(text);
  return text;
}

// The last path component as a name inside the protocol directory; a name
// that would leave it or name it is reduced to a valid file name.
UniString fileComponent(const UniString& name) {
  UniString last = fileName(name);
  std::string text = last.toString();
  // Callers append the result straight to a directory path, so an empty name would yield the
  // directory itself and ".." its parent.
  if (text.empty() || text == "." || text == ".." || text.find('/') != std::string::npos) {
    return protocolFileName(name, "");
  }
  return last;
}

// The comparison is exact and expects the extension without its dot. Both runs use it to skip the
// signed-object export for a file that already has a signature format of its own.
bool isPk7Extension(const std::string& extension) {
  return extension == "pk7" || extension == "p7s" || extension == "p7m";
}

// A written path inside the protocol directory.
bool insideDirectory(const UniString& path, const UniString& directory) {
  // The directory must end with its separator, as makeItemDirectory leaves it: against "/out" the
  // path "/outer/x" would pass the prefix test. The search for "/../" starts at that separator, so
  // for "/out/" and "/out/../x" it matches at index 4 and the path is refused. A path equal to the
  // directory names no file and fails the size test.
  std::string p = path.toString(), d = directory.toString();
  return !d.empty() && p.size() > d.size() && p.compare(0, d.size(), d) == 0 &&
         p.find("/../", d.size() - 1) == std::string::npos;
}

// The tree is one shared instance, so lines printed for an earlier item stay in it until they are
// cleared here. Names without a node are skipped.
void clearNodeTexts(std::initializer_list<const char*> names) {
  StatusTree* tree = StatusTree::getInstance();
  for (const char* name : names)
    if (StatusNode* node = tree->findNode(StatusNodeName(name))) node->clearTexts();
}

// The time-stamp section of one signer: its token's lines, or an empty
// section, so that the sections stay in step with the signers.
void printTimeStampSection(ProtocolItem* item, int signer) {
  TRACE_SCOPE("printTimeStampSection");
  TSPParser printer;
  StatusNode* node = printer.getNode();
  // The parse only adds lines: a separator it printed stands after these.
  const int before = node != nullptr ? node->lineCount() : 0;
  ByteVec signatureToken = item->getSignatureTimeStamp(signer);
  ByteVec dataToken = item->getDataTimeStamp(signer);
  // The signature's own token takes precedence; the data token is printed only when there is none.
  // The note is set before parse so that it is in place when the token's lines are added.
  if (!signatureToken.empty()) {
    TRACE("Print TSP (signature)");
    printer.timeNote = signatureTimeStampNote(*item, signer);
    printer.parse(signatureToken);
  } else if (!dataToken.empty()) {
    TRACE("Print TSP (data)");
    printer.parse(dataToken);
  } else {
    TRACE("Print empty TSP node");
  }
  bool separated = false;
  // Only lines added since "before" are searched, because a separator left by an earlier signer
  // must not count for this one. If the parse printed none, or there was no token to parse, one is
  // added, so a signer without a token still closes a section.
  for (int i = before; node != nullptr && i < node->lineCount() && !separated; ++i)
    separated = node->lineAt(i).separator;
  if (!separated) printer.printSeparator();
}

// Judges the signer's certificate at the check time of its verification and
// prints its verification block; false when the certificate is not valid or
// cannot be judged.
bool documentSigner(ProtocolItem* item, int signer, int modeMask) {
  TRACE_SCOPE("documentSigner");
  const X509Certificate& cert = item->getSignerCertificate(signer);
  std::string subject = cert.getSubjectLabel("2 5 4 3");
  RefPtr<CertEntry> entry;
  int position = 0, listId = 0;
  {
    // Held across both the entry lookup and the status proof, so that no other holder of this
    // mutex changes the store between the two. It is released before the printing starts.
    std::lock_guard<std::recursive_mutex> lock(certStoreMutex());
    // The short circuit keeps a certificate that is not marked valid from getting an entry in the
    // store. Such a signer, or one for which no entry comes back, counts as not valid, and no
    // verification block is printed for it.
    if (!cert.valid || !X509Manager::getInstance()->getOrCreateEntryAt(entry, cert, position, listId, true, true) ||
        !entry) {
      TRACE("Verificationstatus for cert %s never verified", subject.c_str());
      TRACE("manager->getEntryAC () : failed unexpected");
      return false;
    }
    std::string checkTime = item->getSignerCheckTime(signer);
    // The verification's own check time, also where it has no short form
    // (a signing time that is no time, a year past 2049): never the
    // current time in its place.
    std::string shortTime = Time::time2ShortGMT(checkTime);
    // An empty check time gives a default TimeItem, a time with a short form is passed in that
    // form, and one without is passed as it stands.
    TimeItem time = checkTime.empty() ? TimeItem() : TimeItem(true, shortTime.empty() ? checkTime : shortTime);
    CertStatusProof(time).certStatusProof(entry);
  }
  CertVerifyPrinter printer(true, true, "CertStatus");
  printer.setModeMask(modeMask);
  printer.printCertVerification(cert);
  TRACE("Verificationstatus for cert %s = %d", subject.c_str(), entry->certStatus);
  TRACE("CertEntry Address:%lx Position:%d List:%d",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(entry.get())), position, listId);
  // Status 0 is the only one taken as valid.
  return entry->certStatus == 0;
}

// The path result of a signer as documented: the verification's verdict
// where the item keeps it, else the documentation's own judgement.
bool documentedSignerValid(ProtocolItem* item, int signer, int modeMask) {
  // Called even where its result is then ignored, because it also prints the signer's block. An
  // item that keeps its verdict, as QvtDataProtocolItem does, is judged by signerValid alone; for
  // others both judgements must be good.
  bool judged = documentSigner(item, signer, modeMask);
  return item->keepsVerdict() ? item->signerValid(signer) : judged && item->signerValid(signer);
}

// Goes through the flat list first and then through each path, and stops at the first flags that
// pass the test. Empty lists give false.
template <class Test>
bool anySnapshot(const ProtocollResult& r, Test test) {
  for (const CertCheckFlags& flags : r.certCheckFlags)
    if (test(flags)) return true;
  for (const std::vector<CertCheckFlags>& path : r.pathCheckFlags)
    for (const CertCheckFlags& flags : path)
      if (test(flags)) return true;
  return false;
}

bool revokedOrUnknownAnywhere(const ProtocollResult& r) {
  // Both cases need a received response, so a certificate that got no answer matches neither and
  // is left to the other tests in decideVerdict. The revocation time tells revoked from unknown. A
  // certificate with a revocation time and revokedAfterSigning set matches neither case, so a
  // revocation after signing does not make the verdict invalid here.
  return anySnapshot(r, [](const CertCheckFlags& f) {
    bool revoked = !f.certGood && f.hasRevocationTime && f.responseReceived && !f.revokedAfterSigning;
    bool unknown = !f.certGood && !f.hasRevocationTime && f.responseReceived;
    return revoked || unknown;
  });
}

void traceStatus(const ProtocollResult& result) {
  TRACE_SCOPE("traceStatus");
  // The intro text is built only when tracing is on, since nothing else here needs it.
  if (traceScope_.enabled()) TRACE("ProtocollStatus:\r\n%s", getIntroText(result, -1).toString().c_str());
}

void traceWrittenFiles(const std::vector<UniString>& files, bool withExistence) {
  TRACE_SCOPE("traceWrittenFiles");
  if (!traceScope_.enabled()) return;
  TRACE("ExportedFilesCount=%d", static_cast<int>(files.size()));
  for (const UniString& file : files) {
    if (withExistence)
      TRACE("exportOutNames=%s (%s)", file.toString().c_str(),
            File::fileExist(file.toString()) ? "exist" : "not exists");
    else
      TRACE("exportOutNames=%s", file.toString().c_str());
  }
}

// Appends the item's subdirectory when asked and makes the directory.
bool makeItemDirectory(UniString& directory, const UniString& itemName, const std::string& timeText,
                       bool itemSubdirectory) {
  TRACE_SCOPE("makeItemDirectory");
  // The separator has to stand before the subdirectory name is appended, and the subdirectory gets
  // one of its own below. Callers can therefore add a file name directly to the result.
  File::appendSeperator(directory);
  if (itemSubdirectory) {
    directory += protocolFileName(itemName + "_" + timeText, "");
    // Its name is predictable: a link planted under it is refused, never
    // followed.
    if (platform::refusedLink(directory.toString())) {
      TRACE("%s is a symbolic link", directory.toString().c_str());
      return false;
    }
    File::appendSeperator(directory);
  }
  TRACE("Time          = %s", timeText.c_str());
  TRACE("Data Src Path = %s", directory.toString().c_str());
  // The second test catches the case where creation reports success but the path is not a
  // directory.
  if (!DirectoryQT05::createDirectoryRecursive(directory) || !File::isDirectory(directory.toString())) {
    TRACE("Creating directory %s failed.", directory.toString().c_str());
    return false;
  }
  return true;
}

// Items of one file that share a name (two items "a.txt" of a container)
// would replace each other's files in the item directory: an item whose
// documentation name is taken there goes into its subdirectory 2 (else 3,
// ...), as same-named files of one run do. False when that directory cannot
// be made (a link standing under its name is refused).
bool itemDirectoryOfItsOwn(UniString& directory, ProtocolItem* item) {
  TRACE_SCOPE("itemDirectoryOfItsOwn");
  // Must form the name exactly as runChain forms xmlPath, because the presence of that file is
  // what marks a directory as taken.
  UniString xmlText = item->getSubjectText(1).empty() ? UniString("file") : item->getSubjectText(1);
  UniString xmlName = fileComponent(xmlText) + ".xml";
  // lstat looks at a link itself and not at its target, so even a dangling link under the name
  // counts as taken.
  auto taken = [](const UniString& path) {
    struct stat info;
    return ::lstat(path.toString().c_str(), &info) == 0;
  };
  if (!taken(directory + xmlName)) return true;
  // With a.xml present both in the directory and in its subdirectory 2, n = 2 is skipped and
  // subdirectory 3 is made and handed back. If every number up to 9999 is taken, the result is
  // false and the caller ends the run.
  for (int n = 2; n < 10000; ++n) {
    UniString candidate = directory + UniString(std::to_string(n).c_str());
    if (platform::refusedLink(candidate.toString())) {
      TRACE("%s is a symbolic link", candidate.toString().c_str());
      return false;
    }
    File::appendSeperator(candidate);
    if (taken(candidate + xmlName)) continue;
    TRACE("%s is taken: documented into %s", xmlName.toString().c_str(), candidate.toString().c_str());
    if (!DirectoryQT05::createDirectoryRecursive(candidate) || !File::isDirectory(candidate.toString())) return false;
    directory = candidate;
    return true;
  }
  return false;
}

// Must run before decideVerdict, which reads dataVerified and relies on the verdict being back at
// 0; in a shell run the same result object still holds the previous item's values.
void copyItemTexts(ProtocolItem* item, ProtocollResult* result) {
  result->text0 = item->getSubjectText(0);
  result->text1 = item->getSubjectText(1);
  result->text2 = item->getSubjectText(2);
  result->text3 = item->getSubjectText(3);
  // An item without a signer has nothing verified.
  result->dataSigned = item->isSigned();
  // An unsigned item gets false here even if allSignaturesVerified returns true, and decideVerdict
  // turns that into verdict 1. The item is asked about modified data only if it is signed and did
  // not verify.
  result->dataVerified = item->allSignaturesVerified() && result->dataSigned;
  result->dataModified = result->dataSigned && !result->dataVerified && item->dataModified();
  result->verdict = 0;
}

// The data copy and the signed-data files of one item; false when a signed
// object could not be written into the directory.
bool writeItemFiles(ProtocolItem* item, const UniString& source, const UniString& directory, const UniString& target,
                    bool copySource, bool exportSigned, bool copySigned, std::vector<UniString>& written,
                    bool tracePush) {
  TRACE_SCOPE("writeItemFiles");
  // A signed object that is the source itself (a signed PDF can be large) is
  // written once, as the signed object under its own name.
  if (copySource && exportSigned && item->signedObjectIsSource()) {
    TRACE("signed object is the source");
    copySource = false;
  }
  // The signed object written holds the data the opened file holds (a
  // container, an S/MIME message): the file is not copied beside it.
  if (copySource && exportSigned && item->dataInSource()) {
    TRACE("signed object holds the data of the source");
    copySource = false;
  }
  // Set once the copy or the export has put the content into the directory. The last step reads it
  // to avoid writing the same data a second time.
  bool holdsData = false;
  if (copySource) {
    // A failed copy of the source is traced and left out of the written list, but does not end the
    // item; a failed export or signed-data copy below does.
    if (File::copy(source, target)) {
      written.push_back(target);
      holdsData = true;
    } else {
      TRACE("Write src to %s error.", target.toString().c_str());
    }
  }
  UniString path;
  if (exportSigned) {
    TRACE("Write signed data to %s....", directory.toString().c_str());
    // The path is reported by the item, so one outside the directory is treated like a failed
    // write and never listed. An empty path fails here as well, unlike in the copy step below.
    if (!item->xportSignObject(directory, path) || !insideDirectory(path, directory)) {
      TRACE("Write signed data to %s error.", directory.toString().c_str());
      return false;
    }
    if (tracePush) TRACE("PUSH Filename");
    written.push_back(path);
    holdsData = true;
  }
  // The data once: not again beside a written file that holds it.
  if (copySigned && holdsData && item->dataInSource()) {
    TRACE("signed data is inside the file written");
    copySigned = false;
  }
  if (copySigned) {
    TRACE("Write signeddata to %s", directory.toString().c_str());
    // The export may have left its own file name in path. Without this reset, a copy that names no
    // file would list the exported one twice.
    path = UniString();
    // A print-shell or PDF item copies nothing and names no file.
    if (!item->copySignObject(directory, path) || (!path.empty() && !insideDirectory(path, directory))) {
      TRACE("Write signed data source to %s error.", directory.toString().c_str());
      return false;
    }
    if (!path.empty()) {
      if (tracePush) TRACE("PUSH Filename");
      written.push_back(path);
    }
  }
  return true;
}

void traceCopyOptions(const UniString& target, bool always, bool source) {
  TRACE_SCOPE("traceCopyOptions");
  TRACE("Write data to %s.", target.toString().c_str());
  TRACE("Write src always %s.", trueFalse(always));
  TRACE("Write src        %s.", trueFalse(source));
}

}  // namespace

// Works in two passes. The first collects signers that their CRLs revoke and, if there are any,
// reports those alone. The second needs an acceptable answer for each signer and gives up at the
// first one without it. It has to run after decideVerdict, because it may lift that function's
// verdict 2 to 0.
void countCrlAnswers(ProtocollResult& r, const ProtocolItem& item) {
  TRACE_SCOPE("countCrlAnswers");
  int n = item.getCertItemCount();
  r.revocationAnswered = false;
  r.revocationAnswers = UniString();
  // A signer its CRLs revoke is answered: the summary names the revocation,
  // not a failed online check.
  std::string revoked;
  for (int i = 0; r.dataVerified && i < n; ++i) {
    if (!item.signerRevokedByCrl(i)) continue;
    std::string name = item.getSignerCertificate(i).getSubjectLabel("2 5 4 3");
    // Names are added only when there are several signers: two of them give "A: text; B: text", a
    // single one just its text.
    revoked += (revoked.empty() ? "" : "; ") + (n > 1 && !name.empty() ? name + ": " : std::string()) +
               item.signerRevocationText(i);
  }
  if (!revoked.empty()) {
    r.revocationAnswered = true;
    r.revocationAnswers = UniString(utf8ToUtf16(revoked));
    return;
  }
  // With no signer, unverified data or a failed certificate path, good revocation answers cannot
  // improve the verdict.
  if (n <= 0 || !r.dataVerified || !r.dataCertSignStatus) return;
  std::string answers;
  // A revocation after a claimed signing time is an answer, but not a good
  // one: it is named, and the verdict stays verified locally only.
  bool revokedAfterClaim = false;
  // This item's signers' online answers are the last ones of the run.
  const size_t base = r.onlineAnswers.size() >= static_cast<size_t>(n) ? r.onlineAnswers.size() - n : 0;
  // Fewer entries than signers means there is no full set of online answers for this item. With 5
  // entries and n = 2, base is 3, so signer 0 reads entry 3 and signer 1 reads entry 4.
  const bool online = r.onlineAnswers.size() >= static_cast<size_t>(n);
  for (int i = 0; i < n; ++i) {
    bool later = item.signerRevokedAfterClaim(i);
    std::string text = item.signerRevocationText(i);
    // Where no CRL answered, an online answer that revokes the signer after
    // the time it merely claims answers too, the rest of its path good.
    if (!later && !item.signerRevocationGood(i)) {
      // Returning here leaves revocationAnswered false, so an item with answers for only some of
      // its signers keeps the verdict it came with.
      if (!online || !item.signerValid(i)) return;
      const std::vector<OnlineAnswer>& answers = r.onlineAnswers[base + static_cast<size_t>(i)];
      if (answers.empty() || !revokedAfterClaimedTime(answers.front())) return;
      // The first entry has already been accepted as the claimed-time revocation; each later one
      // must be good, except that an anchor without a responder does not count against the path.
      for (size_t k = 1; k < answers.size(); ++k)
        if (!goodOnlineAnswer(answers[k]) && !answers[k].anchorWithoutResponder) return;
      later = true;
      text = onlineRevocationText(answers.front());
    }
    revokedAfterClaim = revokedAfterClaim || later;
    std::string name = item.getSignerCertificate(i).getSubjectLabel("2 5 4 3");
    answers += (answers.empty() ? "" : "; ") + (n > 1 && !name.empty() ? name + ": " : std::string()) + text;
  }
  TRACE(revokedAfterClaim ? "every path answered by its CRLs, one revoked after a claimed time"
                           : "every path answered good by its CRLs");
  // The summary names the answers the verdict rests on.
  r.revocationAnswered = true;
  r.revocationAnswers = UniString(utf8ToUtf16(answers));
  // Only the undecided verdict 2 is lifted. A verdict of 1 stays, and so does 2 when a signer was
  // revoked after a time it merely claims.
  if (r.verdict == 2 && !revokedAfterClaim) r.verdict = 0;
}

// Works in two stages. The first sets verdict 1 for data that did not verify, for a bad
// certificate path and for a revocation before signing. The second is reached only with good data
// and certificates and decides from the collected check flags. The verdict must be 0 on entry,
// since some paths leave it untouched.
void decideVerdict(ProtocollResult& r, bool haveVerifier, bool revokedBeforeSigning, VerdictRule rule) {
  TRACE_SCOPE("decideVerdict");
  if (!r.dataVerified) {
    TRACE("daten gefälscht.");
    r.verdict = 1;
  } else if (!r.dataCertSignStatus) {
    TRACE("cert gefälscht.");
    r.verdict = 1;
  } else if (!r.onlineVerified && haveVerifier) {
    TRACE("cert online falsch.");
    if (revokedBeforeSigning) {
      TRACE("cert online verify failed -> data ok.");
      r.onlineVerified = false;
      r.verdict = 1;
    }
  } else if (r.onlineVerified) {
    TRACE("cert online ok.");
    if (revokedBeforeSigning) {
      TRACE("cert online verify failed -> data ok.");
      r.onlineVerified = false;
      r.verdict = 1;
    }
  }
  // Verdict 1 is already set in both cases, and no online result may change it.
  if (!r.dataVerified || !r.dataCertSignStatus) return;
  bool unverified = r.hasUnverifiedCertificates();
  bool early = rule == VerdictRule::ExtendedChain && r.hasAnswersBeforeSigning();
  // Without any online check nothing is decided online.
  bool decide = true;
  // With a verifier, the second stage is skipped only if the online check succeeded and no
  // certificate is left unverified; ExtendedChain also requires that no answer dates from before
  // the signing. Without a verifier it always runs, so good data and certificates still end at 1
  // or 2, and only countCrlAnswers can turn a 2 into 0.
  if (haveVerifier) {
    switch (rule) {
      case VerdictRule::Chain:
      case VerdictRule::Shell: decide = !r.onlineVerified || unverified; break;
      case VerdictRule::ExtendedChain: decide = !r.onlineVerified || unverified || early; break;
    }
  }
  if (!decide) return;
  // The worst check decides: invalid before undecidable.
  if (revokedOrUnknownAnywhere(r)) {
    r.verdict = 1;
  } else if (early || unverified) {
    // The online result is withdrawn together with the verdict, so that it does not stand as
    // verified beside an undecided one.
    r.verdict = 2;
    r.onlineVerified = false;
  } else {
    r.verdict = 2;
  }
}

// Appends the chosen item and its neighbours of the same shell run to items, in container order.
// It walks forward to the first shell number 0 or else the last item, and backward until the item
// before has -1. For the numbers -1, 2, 1, 0 and index 2, end becomes 3 and start 1, so three
// items are added. A bad index or a chosen item with -1 gives false and adds nothing.
bool collectShellItems(const ProtocolItemList* container, int index, std::vector<ProtocolItem*>& items) {
  TRACE_SCOPE("collectShellItems");
  if (container == nullptr) return false;
  int count = container->size();
  if (index < 0 || index >= count) return false;
  ProtocolItem* chosen = container->getAt(index);
  if (chosen == nullptr || chosen->getShellNumber() == -1) return false;
  // A null item reads as -1, so it ends the backward walk just as an item outside a shell does.
  auto shellOf = [&](int i) {
    ProtocolItem* item = container->getAt(i);
    return item != nullptr ? item->getShellNumber() : -1;
  };
  int end = index;
  while (end < count - 1 && shellOf(end) != 0) ++end;
  int start = index;
  while (start > 0 && shellOf(start - 1) != -1) --start;
  for (int i = start; i <= end; ++i)
    if (ProtocolItem* item = container->getAt(i)) items.push_back(item);
  return true;
}

// ---- chain ------------------------------------------------------------------------------

bool ChainVerificationProtocoll::createDocumentaionTree(int modeMask, ProtocollResult* result) {
  TRACE_SCOPE("ChainVerificationProtocoll::createDocumentaionTree");
  clearNodeTexts({"CertStatus", "TSPParser", "OCSPProtocoll"});
  result->dataCertSignStatus = true;
  if (documentedItem == nullptr) return false;
  // Without a signer no certificate was verified.
  if (documentedItem->getCertItemCount() == 0) result->dataCertSignStatus = false;
  for (int i = 0; i < documentedItem->getCertItemCount(); ++i) {
    printTimeStampSection(documentedItem, i);
    // Kept in a variable of its own so that the && below cannot short-circuit the call: signers
    // after an invalid one must still have their sections printed.
    bool valid = documentedSignerValid(documentedItem, i, modeMask);
    result->dataCertSignStatus = result->dataCertSignStatus && valid;
  }
  return true;
}

bool ChainVerificationProtocoll::createDataVerificationProtocoll(UniString& directory, UniString& xmlPath,
                                                                 ProtocollResult* result, int modeMask, bool, bool,
                                                                 bool itemSubdirectory) {
  return runChain(directory, xmlPath, result, modeMask, false, itemSubdirectory);
}

// The same run as the plain chain with extended set, which selects the ExtendedChain rule, records
// isPdf and traces the written files with their existence.
bool ExtendedChainVerificationProtocoll::createDataVerificationProtocoll(UniString& directory, UniString& xmlPath,
                                                                         ProtocollResult* result, int modeMask, bool,
                                                                         bool, bool itemSubdirectory) {
  return runChain(directory, xmlPath, result, modeMask, true, itemSubdirectory);
}

// The directory is both read and written: if it is empty on entry, the exported data file's own
// directory is used, and finish stores back protocolDirectory including any subdirectory added.
bool ChainVerificationProtocoll::runChain(UniString& directory, UniString& xmlPath, ProtocollResult* result,
                                          int modeMask, bool extended, bool itemSubdirectory) {
  TRACE_SCOPE("ChainVerificationProtocoll::createDataVerificationProtocoll");
  ProtocolItem* item = documentedItem;
  auto finish = [&](bool value) {
    directory = protocolDirectory;
    traceStatus(*result);
    if (extended) traceWrittenFiles(writtenFiles, true);
    return value;
  };
  // finish reads the result for its trace, so only a missing item may leave through it.
  if (item == nullptr || result == nullptr) return result != nullptr ? finish(false) : false;
  UniString exportPath = item->getExportDataFilePath();
  protocolDirectory = directory.empty() ? UniString(File::getDirectory(exportPath.toString())) : directory;
  std::string extension = File::getExtension(exportPath.toString());
  // For this extension the item's own name replaces the file name, and the file itself is not
  // copied in the write step below.
  bool kylpo = extension == "kylpo";
  UniString itemName = kylpo ? item->getItemName() : fileName(exportPath);
  if (itemName.empty()) itemName = item->getType() == 1 ? item->getSubjectText(2) : item->getItemName();
  itemName = fileComponent(itemName);
  std::string timeText = item->getVerificationTime();
  if (timeText.empty()) item->setVerificationTime(normalizedNow());

  TRACE("ChainVerificationProtocoll::createDokumentationTree...");
  if (!createDocumentaionTree(modeMask, result)) {
    TRACE("!createDokumentationTree");
    return finish(false);
  }
  // Cleared before the online step, so that a run without a verifier cannot carry over an earlier
  // true.
  result->onlineVerified = false;
  if (!makeItemDirectory(protocolDirectory, itemName, timeText, itemSubdirectory)) return finish(false);
  // Only an item subdirectory is checked for a taken name; a directory used as given is written to
  // directly.
  if (itemSubdirectory && !itemDirectoryOfItsOwn(protocolDirectory, item)) return finish(false);
  std::vector<UniString> texts;
  // Starts as true for the online step to clear. Without a verifier it has no effect, because
  // decideVerdict looks at it only when there is a verifier or onlineVerified is set.
  bool revokedBeforeSigning = true;
  if (onlineVerifier != nullptr && !createOnlineDocumentaionTree(item, result, &texts, &revokedBeforeSigning)) {
    TRACE("!createDokumentationTree");
    return finish(false);
  }
  copyItemTexts(item, result);
  result->qualified = item->isQualified();
  if (extended) result->isPdf = item->isPdf();
  decideVerdict(*result, onlineVerifier != nullptr, revokedBeforeSigning,
                extended ? VerdictRule::ExtendedChain : VerdictRule::Chain);
  countCrlAnswers(*result, *item);
  if (extended) {
    TRACE("hasRevocedCertificates=%s", trueFalse(result->hasRevocedCertificates()));
    TRACE("hasUnknownCertificates=%s", trueFalse(result->hasUnknownCertificates()));
    TRACE("hasUnverifiedCertificates=%s", trueFalse(result->hasUnverifiedCertificates()));
  }
  TRACE("Data Src Path = %s", protocolDirectory.toString().c_str());
  // Built only after decideVerdict and countCrlAnswers, so that both intros are given the final
  // verdict and revocation texts.
  ProtocollIntro intro(*result);
  ProtocollResultIntro resultIntro(*result);
  UniString xmlText = result->text1.empty() ? UniString("file") : result->text1;
  xmlPath = protocolDirectory + fileComponent(xmlText) + ".xml";
  if (extended) TRACE("XmlFile = %s", xmlPath.toString().c_str());
  if (certDocumentation && !createCertDocumentaionTree(item, result)) {
    TRACE("!createCertDokumentationTree");
    return finish(false);
  }
  UniString target = protocolDirectory + itemName;
  traceCopyOptions(target, writeSourceAlways, writeSource);
  // writeSourceAlways disregards the verdict, while writeSource alone demands 0, so an undecided 2
  // writes no files.
  if (writeSourceAlways || (writeSource && result->verdict == 0)) {
    bool exportIt = exportSigned && item->isSigned() && !isPk7Extension(extension);
    if (!writeItemFiles(item, exportPath, protocolDirectory, target, !kylpo, exportIt, exportSigned && writeSource,
                        writtenFiles, false))
      return finish(false);
  }
  return finish(true);
}

// ---- shell --------------------------------------------------------------------------------

ShellVerificationProtocoll::ShellVerificationProtocoll(bool certDocumentationIn, bool certPathsIn, bool writeSourceIn,
                                                       bool writeSourceAlwaysIn)
    : VerificationStrategie(certDocumentationIn, certPathsIn, writeSourceIn, writeSourceAlwaysIn),
      shellTime(normalizedNow()) {}

// Covers the signers of all shell items in one pass, before runShell takes the items one by one.
// dataCertSignStatus is therefore shared: one invalid signer counts against the whole set.
bool ShellVerificationProtocoll::createDocumentaionTree(int modeMask, ProtocollResult* result) {
  TRACE_SCOPE("ShellVerificationProtocoll::createDocumentaionTree");
  clearNodeTexts({"CertStatus", "TSPParser", "OCSPProtocoll", "QvtData"});
  result->dataCertSignStatus = true;
  bool signers = false;
  std::string firstTime;
  for (size_t k = 0; k < shellItems.size(); ++k) {
    ProtocolItem* item = shellItems[k];
    if (item == nullptr) continue;
    // The return value is not needed, because the outcome is read afterwards through getters such
    // as signerValid and allSignaturesVerified.
    item->verify();
    // The later items take over the first one's time, so that the set is documented under a single
    // time. In the extended run that time also goes into the subdirectory names.
    if (k == 0)
      firstTime = item->getVerificationTime();
    else
      item->setVerificationTime(firstTime);
    for (int i = 0; i < item->getCertItemCount(); ++i) {
      printTimeStampSection(item, i);
      bool valid = documentedSignerValid(item, i, modeMask);
      result->dataCertSignStatus = result->dataCertSignStatus && valid;
      TRACE("dataCertSignStatus = %s", trueFalse(result->dataCertSignStatus));
      signers = true;
    }
  }
  // Without a signer no certificate was verified.
  if (!signers) result->dataCertSignStatus = false;
  return true;
}

bool ShellVerificationProtocoll::createDataVerificationProtocoll(UniString& directory, UniString& xmlPath,
                                                                 ProtocollResult* result, int modeMask, bool, bool,
                                                                 bool itemSubdirectory) {
  return runShell(directory, xmlPath, result, modeMask, false, itemSubdirectory);
}

// Only the pointers are copied, so the items must outlive the run.
void ExtendedShellVerificationProtocoll::setShellItems(const std::vector<ProtocolItem*>& items) {
  shellItems = items;
  extendedItems_ = items;
}

bool ExtendedShellVerificationProtocoll::createDataVerificationProtocoll(UniString& directory, UniString& xmlPath,
                                                                         ProtocollResult* result, int modeMask, bool,
                                                                         bool, bool itemSubdirectory) {
  return runShell(directory, xmlPath, result, modeMask, true, itemSubdirectory);
}

// Takes the items in order with a single result object whose fields are overwritten for each.
// After a full run, directory, xmlPath and result describe the last item handled, while
// shellResult takes in the merged result.
bool ShellVerificationProtocoll::runShell(UniString& directory, UniString& xmlPath, ProtocollResult* result,
                                          int modeMask, bool extended, bool itemSubdirectory) {
  TRACE_SCOPE("ShellVerificationProtocoll::createDataVerificationProtocoll");
  if (result == nullptr) return false;
  // Kept because protocolDirectory gains a subdirectory per item; each item has to start from the
  // caller's directory, not from inside the previous item's.
  UniString startDirectory = directory;
  // Bytes after a PDF's newest signed revision: the file is not what its
  // signatures cover, whatever the last item's own result is.
  bool unsignedAddition = false;
  auto finish = [&](bool value) {
    directory = protocolDirectory;
    // Happens on failure too. The unsigned addition is applied after the merge, so that the last
    // item's good result cannot cover it up.
    shellResult.merge(*result);
    if (unsignedAddition) {
      TRACE("unsigned additions: not valid");
      shellResult.dataVerified = false;
      shellResult.dataModified = true;
      shellResult.verdict = 1;
    }
    traceStatus(*result);
    traceWrittenFiles(writtenFiles, false);
    return value;
  };
  // Must come before the first possible call of finish, which merges into this object.
  shellResult.reset();
  if (!extended) TRACE("dataCertSignStatus (vorher) = %s", trueFalse(result->dataCertSignStatus));
  if (!createDocumentaionTree(modeMask, result)) {
    TRACE("!createDokumentationTree");
    return finish(false);
  }
  if (!extended) TRACE("dataCertSignStatus = %s", trueFalse(result->dataCertSignStatus));
  const std::vector<ProtocolItem*>& items = shellItems;
  for (size_t k = 0; k < items.size(); ++k) {
    ProtocolItem* item = items[k];
    if (item == nullptr) continue;
    bool isShell = item->getShellNumber() != -1;
    UniString exportPath = item->getExportDataFilePath();
    std::string exportDirectory = File::getDirectory(exportPath.toString());
    protocolDirectory = startDirectory.empty() ? UniString(exportDirectory) : startDirectory;
    std::string extension = File::getExtension(exportPath.toString());
    UniString openedName = fileName(item->getSubjectText(0));
    // An item inside a shell is named after the opened file, any other after its export path. If
    // that gives nothing, the item's own texts supply the name.
    UniString itemName = isShell ? openedName : fileName(exportPath);
    if (itemName.empty()) itemName = item->getType() == 1 ? item->getSubjectText(2) : item->getItemName();
    itemName = fileComponent(itemName);
    std::string timeText;
    // The extended run keeps the time the item already has and sets the current one only if there
    // is none. The plain run gives each item shellTime, fixed at construction, so that all of them
    // share it.
    if (extended) {
      timeText = item->getVerificationTime();
      if (timeText.empty()) item->setVerificationTime(normalizedNow());
    } else {
      timeText = shellTime;
      item->setVerificationTime(shellTime);
    }
    result->onlineVerified = false;
    if (!makeItemDirectory(protocolDirectory, itemName, timeText, itemSubdirectory)) return finish(false);
    std::vector<UniString> texts;
    bool revokedBeforeSigning = true;
    if (onlineVerifier != nullptr && !createOnlineDocumentaionTree(item, result, &texts, &revokedBeforeSigning)) {
      TRACE("!createDokumentationTree");
      return finish(false);
    }
    copyItemTexts(item, result);
    if (extended)
      result->isPdf = item->isPdf();
    else
      result->qualified = item->isQualified();
    if (extended && traceScope_.enabled()) {
      TRACE("Data                   = %d / %d", static_cast<int>(k), static_cast<int>(items.size()));
      TRACE("isSigned               = %s", trueFalse(item->isSigned()));
      TRACE("ExportDataFilePath     = %s", exportPath.toString().c_str());
      TRACE("enableSignedFileExport = %s", trueFalse(exportSigned));
      TRACE("withSrc                = %s", trueFalse(writeSource));
      TRACE("isShell                = %s", trueFalse(isShell));
    }
    decideVerdict(*result, onlineVerifier != nullptr, revokedBeforeSigning, VerdictRule::Shell);
    countCrlAnswers(*result, *item);
    // Remembered across the loop, since one such item makes the whole set invalid in finish, even
    // when later items are good.
    if (item->isUnsignedAddition()) unsignedAddition = true;
    ProtocollIntro intro(*result);
    ProtocollResultIntro resultIntro(*result);
    UniString xmlText = isShell ? result->text0 : result->text1;
    if (xmlText.empty()) xmlText = UniString("file");
    if (extended) TRACE("LogFile %s", xmlText.toString().c_str());
    xmlPath = protocolDirectory + fileComponent(xmlText) + ".xml";
    if (extended) TRACE("LogFile %s", xmlPath.toString().c_str());
    if (certDocumentation && !createCertDocumentaionTree(item, result)) {
      TRACE("!createCertDokumentationTree");
      return finish(false);
    }
    UniString target = protocolDirectory + itemName;
    traceCopyOptions(target, writeSourceAlways, writeSource);
    if (writeSourceAlways || (writeSource && result->verdict == 0)) {
      // A shell item is copied from the opened file's name in the export path's directory, any
      // other item from the export path itself.
      UniString source = isShell ? UniString(File::appendSeperator(exportDirectory)) + openedName : exportPath;
      // The plain run exports no signed object for an item inside a shell, the extended run does.
      // Neither asks for a separate copy of the signed data for such an item.
      bool exportIt = exportSigned && item->isSigned() && (extended || !isShell) && !isPk7Extension(extension);
      bool copyIt = exportSigned && writeSource && !isShell;
      if (!writeItemFiles(item, source, protocolDirectory, target, true, exportIt, copyIt, writtenFiles, extended))
        return finish(false);
    }
  }
  return finish(true);
}
