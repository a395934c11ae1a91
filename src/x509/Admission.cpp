/*
 * Reads the admission extension of a certificate into nested records and turns them into display
 * lines. Admission::init lets the Extension base read the frame, then setExtnValue parses the
 * content and walks down through Admissions, ProfessionInfo and NamingAuthority, each level
 * checking for a SEQUENCE and throwing when the shape is wrong. The toText methods follow the same
 * nesting and write only what the flags or non-empty texts show as read, apart from headings.
 * Records are appended during reading, so each object is meant to be filled once.
 */
#include "x509/Admission.h"

#include "asn1/ASN1Decoder.h"
#include "core/Exceptions.h"
#include "core/Trace.h"
#include "core/UniString.h"
#include "messages/CertMsgMap.h"
#include "x509/CertParser.h"
#include "x509/DerAccess.h"

namespace {

// A DirectoryString in the 8-bit form: narrow types end with one blank.
std::string directoryText(const ASN1Object& element) {
  std::string text;
  // A failed decode ends the whole reading by exception; no partial text is returned.
  if (!ASN1DecoderInterface::derDecode(element, text)) throw BaseException("");
  // The type name goes in front because typedTextToDisplay takes type and text in one string,
  // parted by a blank.
  return wstring2ansi(typedTextToDisplay(element.getTypeName() + " " + text, true));
}

std::u16string labelled(int32_t id, const std::string& value) { return getCertMsgText(id) + u" " + UString(value); }

}  // namespace

void NamingAuthority::init(const ASN1Object& element) {
  if (!element.isSequence()) throw BaseException("");
  for (int i = 0; i < childCount(element); ++i) {
    const ASN1Object& part = childOf(element, i);
    // The parts carry no position or tag to go by, so each is first tried as an OID. A throw here
    // is the normal route to the two text forms.
    try {
      CertParser::parseObjectIdentifier(part, namingAuthorityId);
      hasId = true;
    } catch (...) {
      if (part.getTypeName() == ASN1_IA5STRING) {
        decodeText(part.content, namingAuthorityUrl);
        hasUrl = true;
      } else {
        // Anything that is neither OID nor IA5String must be a DirectoryString. If that decode
        // fails too, the exception leaves init from within the handler.
        namingAuthorityText = directoryText(part);
        hasText = true;
      }
    }
  }
  // Reached only when all parts were read, so a throw above leaves present false even if one of
  // the has flags is already set.
  present = true;
}

void NamingAuthority::toText(TextLines& lines) const {
  lines.push_back(getCertMsgText(CE_IFC_ADMISSION_NAUTH));
  // The OID appears twice, as its name and then in brackets as its number.
  if (hasId)
    lines.push_back(getCertMsgText(CE_IFC_ADMISSION_ID) + u" " + namingAuthorityId.getName() + u" (" +
                    UString(namingAuthorityId.oidText) + u")");
  if (hasUrl) lines.push_back(labelled(CE_IFC_ADMISSION_URL, namingAuthorityUrl));
  if (hasText) lines.push_back(labelled(CE_IFC_ADMISSION_TEXT, namingAuthorityText));
}

void ProfessionInfo::init(const ASN1Object& element) {
  if (!element.isSequence()) throw BaseException("");
  for (int i = 0; i < childCount(element); ++i) {
    const ASN1Object& part = childOf(element, i);
    std::string type = part.getTypeName();
    // The tag number is tested before the type name. The [0] is an explicit wrapper, so its first
    // child is the NamingAuthority itself. Parts matching no branch are skipped without error.
    if (tagNumberOf(part) == 0) {
      namingAuthority.init(childOf(part, 0));
    } else if (type == ASN1_SEQUENCE_OF) {
      for (int j = 0; j < childCount(part); ++j) professionItems.push_back(directoryText(childOf(part, j)));
    } else if (type == ASN1_PRINTABLE_STRING) {
      if (!ASN1DecoderInterface::derDecode(part, registrationNumber)) throw BaseException("");
    } else if (type == ASN1_OCTET_STRING) {
      if (!ASN1DecoderInterface::derDecode(part, addProfessionInfo)) throw BaseException("");
    }
  }
}

void Admissions::init(const ASN1Object& element) {
  if (!element.isSequence()) throw BaseException("");
  int n = childCount(element);
  // An empty SEQUENCE must stop here, because n - 1 is used as an index below.
  if (n == 0) throw IndexException(0, 0, "Admissions");
  // The last child is taken as the list of profession infos, so the loop stops before it: with n =
  // 3 it looks at children 0 and 1, with n = 1 at none.
  for (int i = 0; i + 1 < n; ++i) {
    const ASN1Object& part = childOf(element, i);
    if (childCount(part) == 0) throw IndexException(0, 0, "Admissions");
    // A [0] is handed over whole, while a [1] is unwrapped first; its child is known to exist from
    // the check above.
    if (tagNumberOf(part) == 0) admissionAuthority.init(part);
    else if (tagNumberOf(part) == 1) namingAuthority.init(childOf(part, 0));
  }
  const ASN1Object& infos = childOf(element, n - 1);
  if (!infos.isSequence()) throw BaseException("");
  for (int i = 0; i < childCount(infos); ++i) {
    ProfessionInfo info;
    info.init(childOf(infos, i));
    professionInfos.push_back(std::move(info));
  }
}

void Admission::init(const ASN1Object& element) {
  // Set before the base init runs, so that the second OID is already in place while the element is
  // read.
  setAlternativeExtnID("1 3 36 8 3 3");
  Extension::init(element, "Admission", "1 3 36 8 3 11");
  setExtnValue(std::as_const(extnValue).node());
}

void Admission::setExtnValue(const ASN1Object& value) {
  // Holds the parsed content for the length of this call; contents points into it and must not be
  // kept beyond.
  ASN1Object tree;
  parseExtensionContent(value, tree);
  if (!tree.isSequence()) throw BaseException("");
  int n = childCount(tree);
  const ASN1Object* contents = nullptr;
  // The authority is optional and comes first: two children mean authority and contents, one child
  // means contents alone, and any other count is refused.
  if (n == 2) {
    admissionAuthority.init(childOf(tree, 0));
    contents = &childOf(tree, 1);
  } else if (n == 1) {
    contents = &childOf(tree, 0);
  } else {
    throw BaseException("");
  }
  if (!contents->isSequence()) throw BaseException("");
  for (int i = 0; i < childCount(*contents); ++i) {
    Admissions record;
    record.init(childOf(*contents, i));
    contentsOfAdmissions.push_back(std::move(record));
  }
  present = true;
}

void Admission::toText(bool& filled, TextLines& lines) const {
  // The caller learns through filled whether there is anything to show; when it is false, lines is
  // untouched.
  filled = present;
  if (!present) return;
  // This heading is written even when the content had no authority, unlike the one inside each
  // record, which depends on parsed.
  lines.push_back(getCertMsgText(CE_IFC_ADMISSION_AAUTH));
  admissionAuthority.toText(lines);
  for (size_t i = 0; i < contentsOfAdmissions.size(); ++i) {
    const Admissions& record = contentsOfAdmissions[i];
    // Records are numbered from 0, so the first one is headed "0. ".
    lines.push_back(UString(std::to_string(i) + ". ") + getCertMsgText(CE_IFC_ADMISSION_ADMISSIONS));
    if (record.admissionAuthority.parsed) {
      lines.push_back(getCertMsgText(CE_IFC_ADMISSION_AAUTH));
      record.admissionAuthority.toText(lines);
    }
    if (record.namingAuthority.present) record.namingAuthority.toText(lines);
    for (const ProfessionInfo& info : record.professionInfos) {
      if (info.namingAuthority.present) info.namingAuthority.toText(lines);
      for (const std::string& item : info.professionItems) lines.push_back(labelled(CE_IFC_ADMISSION_ITEM, item));
      if (!info.registrationNumber.empty()) lines.push_back(labelled(CE_IFC_ADMISSION_REGNO, info.registrationNumber));
      if (!info.addProfessionInfo.empty())
        lines.push_back(labelled(CE_IFC_ADMISSION_ADDPROINF, info.addProfessionInfo));
    }
  }
}
