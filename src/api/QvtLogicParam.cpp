#include "api/QvtLogicParam.h"

#include <functional>
#include <mutex>
#include <sstream>

#include "asn1/ASN1AVList.h"
#include "cms/PBE.h"
#include "core/FileIO.h"
#include "core/Trace.h"

namespace {

std::mutex gTimestampMutex;
TimestampProcessValues gTimestamp;

using PairHandler = std::function<int(const std::string& name, const ByteVec& value)>;

// Parses the section bytes as a SET and hands each pair to the handler;
// -1 stops at the first failure.
int forEachPair(const ByteVec& bytes, const char* corrupted, const PairHandler& handler) {
  TRACE_SCOPE("QvtLogicParam::forEachPair");
  ASN1Object node;
  if (!node.parse(bytes)) return TRACE_ERROR("%s", corrupted);
  if (!node.isSet()) return TRACE_ERROR("no set");
  for (int i = 0; i < node.children.count(); ++i) {
    std::string name;
    int type = 0;
    ByteVec value;
    if (ASN1AVList::parseAVPair(*node.children[i], &name, &type, &value) != 0) return -1;
    TRACE("a=%s", name.c_str());
    if (handler(name, value) != 0) return -1;
  }
  return 0;
}

int readBool(const ByteVec& value, bool& out) { return ASN1AVList::parseBoolean(value, &out); }
int readInt(const ByteVec& value, int32_t& out) {
  int v = 0;
  if (ASN1AVList::parseInt(value, &v) != 0) return -1;
  out = v;
  return 0;
}
int readText(const ByteVec& value, std::string& out) { return ASN1AVList::parsePrintableString(value, &out); }
int readWide(const ByteVec& value, UniString& out) {
  std::string text;
  if (readText(value, text) != 0) return -1;
  out = UniString(text);
  return 0;
}

int readServer(const ByteVec& bytes, const char* corrupted, ServerParams& params, bool withAskUser,
               bool withTunneling) {
  return forEachPair(bytes, corrupted, [&](const std::string& name, const ByteVec& value) {
    if (withAskUser && name == "AskUser") return readBool(value, params.askUser);
    if (name == "ConnectToDefault") return readBool(value, params.connectToDefault);
    if (name == "Servername") return readText(value, params.serverName);
    if (name == "Serverport") return readInt(value, params.serverPort);
    if (withTunneling && name == "UseHttpTunneling") return readBool(value, params.useHttpTunneling);
    if (name == "Disable") return readBool(value, params.disable);
    if (name == "Deadline") return readInt(value, params.deadlineSeconds);
    return 0;
  });
}

}  // namespace

TimestampProcessValues timestampProcessValues() {
  std::lock_guard<std::mutex> guard(gTimestampMutex);
  return gTimestamp;
}

QvtLogicParam::QvtLogicParam() : language(new LocalLanguage()) { timestampParams.serverPort = 318; }

QvtLogicParam::~QvtLogicParam() = default;

int QvtLogicParam::loadFromASN1(const std::string& fileName) {
  TRACE_SCOPE("QvtLogicParam::loadFromASN1");
  ByteVec bytes;
  if (loadFile(fileName, false, bytes) != 0) return -1;
  if (traceScope_.enabled()) {
    TRACE("loaded from %s", fileName.c_str());
    TRACE_HEX(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  return loadFromASN1(bytes);
}

int QvtLogicParam::loadFromASN1(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::loadFromASN1");
  if (traceScope_.enabled()) TRACE_HEX(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASN1Object node;
  if (!node.parse(bytes)) return TRACE_ERROR("Quorvant object corrupted");
  if (!node.isSet()) return TRACE_ERROR("no set");
  for (int i = 0; i < node.children.count(); ++i) {
    std::string name;
    int type = 0;
    ByteVec value;
    if (ASN1AVList::parseAVPair(*node.children[i], &name, &type, &value) != 0) return -1;
    TRACE("a=%s", name.c_str());
    int rc = 0;
    if (name == "PdfOptions") rc = parsePdfOptions(value);
    else if (name == "pdfStampProperties") rc = parsePdfStampProperties(value);
    else if (name == "Printing") rc = parsePrinting(value);
    else if (name == "Signing") rc = parseSigning(value);
    else if (name == "Scanning") rc = parseScanning(value);
    else if (name == "CardInterfaces") rc = parseCardInterfaces(value);
    else if (name == "ParamLdap") rc = parseParamLdap(value);
    else if (name == "ParamOcsp") rc = parseParamOcsp(value);
    else if (name == "verifiing") rc = parseVeri(value);
    else if (name == "ParamTimestamp") rc = parseParamTimestamp(value);
    else if (name == "ParamTCService") rc = parseParamTCService(value);
    else if (name == "AsyncRecipients") rc = parseParamAsyncRecipients(value);
    else if (name == "ParamProxy") rc = parseParamProxy(value);
    else if (name == "Language") rc = parseLanguage(value) ? 0 : -1;
    if (rc != 0) return -1;
  }
  return 0;
}

int QvtLogicParam::parsePdfOptions(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parsePdfOptions");
  return forEachPair(bytes, "Pdf-Dir corrupted", [&](const std::string& name, const ByteVec& value) {
    if (name != "Resolution") return 0;
    int rc = readInt(value, resolution);
    TRACE("PdfOptions::resolution=%d", resolution);
    return rc;
  });
}

int QvtLogicParam::parsePdfStampProperties(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parsePdfStampProperties");
  PdfStampProperties& p = pdfStamp;
  return forEachPair(bytes, "pdfStamp-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    if (name == "IsLine") return readBool(value, p.isLine);
    if (name == "PageNr") return readInt(value, p.pageNr);
    if (name == "Language") return readText(value, p.language);
    if (name == "Rotation") return readInt(value, p.rotation);
    if (name == "Position") return readInt(value, p.position);
    if (name == "UpDown") return readInt(value, p.upDown);
    if (name == "LeftRight") return readInt(value, p.leftRight);
    if (name == "Info") return readText(value, p.info);
    if (name == "SNType") return readInt(value, p.snType);
    if (name == "IsGrey") return readBool(value, p.isGrey);
    if (name == "StampSize") return readInt(value, p.stampSize);
    return 0;
  });
}

int QvtLogicParam::parsePrinting(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parsePrinting");
  if (traceScope_.enabled()) {
    ASN1Object node;
    if (node.parse(bytes)) {
      std::ostringstream listing;
      node.printStructure(listing, std::vector<int>());
      TRACE("%s", listing.str().c_str());
    }
  }
  return forEachPair(bytes, "Prn-Dir corrupted", [&](const std::string& name, const ByteVec& value) {
    return name == "Bitmap" ? readBool(value, bitmap) : 0;
  });
}

int QvtLogicParam::parseSigning(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseSigning");
  SigningParams& s = signing;
  return forEachPair(bytes, "Sign-Dir corrupted", [&](const std::string& name, const ByteVec& value) {
    if (name == "Card") return readBool(value, s.card);
    if (name == "SoftSingle") return readBool(value, s.softSingle);
    if (name == "SoftAutoSignCertPath") return readText(value, s.softAutoSignCertPath);
    if (name == "SignFormat") return readInt(value, s.signFormat);
    if (name == "AdobePdfSign") return readBool(value, s.adobePdfSign);
    if (name == "Reason") return readWide(value, s.reason);
    if (name == "Location") return readWide(value, s.location);
    return 0;
  });
}

int QvtLogicParam::parseScanning(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseScanning");
  return forEachPair(bytes, "scan-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    return name == "DialogModus" ? readBool(value, dialogModus) : 0;
  });
}

int QvtLogicParam::parseCardInterfaces(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseCardInterfaces");
  ASN1Object node;
  if (!node.parse(bytes)) return TRACE_ERROR("ifcs-dir corrupted");
  if (!node.isSet()) return TRACE_ERROR("no set");
  cardInterfaces.resize(static_cast<size_t>(node.children.count()));
  for (int i = 0; i < node.children.count(); ++i) {
    std::string name;
    int type = 0;
    ByteVec value;
    if (ASN1AVList::parseAVPair(*node.children[i], &name, &type, &value) != 0) return -1;
    if (name != "CardInterface") return TRACE_ERROR("unexpected occurrence of attribute %s", name.c_str());
    if (parseCardInterface(value, cardInterfaces[static_cast<size_t>(i)]) != 0) return -1;
  }
  return 0;
}

int QvtLogicParam::parseCardInterface(const ByteVec& bytes, CardInterface& entry) {
  TRACE_SCOPE("QvtLogicParam::parseCardInterface");
  return forEachPair(bytes, "ifc-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    int rc = 0;
    if (name == "Aktiv") {
      rc = readBool(value, entry.aktiv);
      TRACE("ifc.aktiv=%s", entry.aktiv ? "true" : "false");
    } else if (name == "Typ") {
      rc = readInt(value, entry.typ);
      TRACE("ifc.typ=%d", entry.typ);
    } else if (name == "Param") {
      rc = readText(value, entry.param);
      TRACE("ifc.param=%s", entry.param.c_str());
    } else if (name == "Port") {
      int32_t port = 0;
      rc = readInt(value, port);
      entry.port = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
      TRACE("ifc.port=%d", entry.port);
    }
    return rc;
  });
}

int QvtLogicParam::parseParamLdap(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseParamLdap");
  return readServer(bytes, "ldap-dir corrupted", ldapParams, true, false);
}

int QvtLogicParam::parseParamOcsp(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseParamOcsp");
  return readServer(bytes, "ocsp-dir corrupted", ocspParams, true, true);
}

int QvtLogicParam::parseVeri(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseVeri");
  return forEachPair(bytes, "veri-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    if (name == "usePath") return readBool(value, verifyParams.usePath);
    if (name == "defaultLogpath") return readWide(value, verifyParams.defaultLogpath);
    if (name == "disableSignStatusStartup") return readBool(value, verifyParams.disableSignStatusStartup);
    return 0;
  });
}

int QvtLogicParam::parseParamTimestamp(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseParamTimestamp");
  return forEachPair(bytes, "timestamp-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    std::lock_guard<std::mutex> guard(gTimestampMutex);
    if (name == "TsServerPort") return readInt(value, gTimestamp.tsServerPort);
    if (name == "TsDownloadTries") return readInt(value, gTimestamp.tsDownloadTries);
    if (name == "TsOstreliumURL") return readText(value, gTimestamp.tsOstreliumURL);
    if (name == "TsZentrovaURL") return readText(value, gTimestamp.tsZentrovaURL);
    if (name == "ConnectToDefault") return readBool(value, timestampParams.connectToDefault);
    if (name == "Servername") return readText(value, timestampParams.serverName);
    if (name == "Serverport") return readInt(value, timestampParams.serverPort);
    if (name == "Disable") return readBool(value, timestampParams.disable);
    return 0;
  });
}

int QvtLogicParam::parseParamTCService(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseParamTCService");
  return forEachPair(bytes, "tc-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    TRACE("%s: %d bytes", name.c_str(), static_cast<int>(value.size()));
    return 0;
  });
}

int QvtLogicParam::parseParamAsyncRecipients(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseParamAsyncRecipients");
  return forEachPair(bytes, "ae-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    if (name != "RecipientListEntry") return 0;
    std::string text;
    if (readText(value, text) != 0) return -1;
    recipientList.push_back(text);
    return 0;
  });
}

int QvtLogicParam::parseParamProxy(const ByteVec& bytes) {
  TRACE_SCOPE("QvtLogicParam::parseParamProxy");
  ProxyParams& p = proxyParams;
  return forEachPair(bytes, "proxy-dir corrupted", [&](const std::string& name, const ByteVec& value) {
    if (name == "ProxyServer") return readText(value, p.proxyServer);
    if (name == "ProxyPort") return readInt(value, p.proxyPort);
    if (name == "UseProxy") return readBool(value, p.useProxy);
    if (name == "ProxyHttp11") return readBool(value, p.proxyHttp11);
    if (name == "ProxySocks5") return readBool(value, p.proxySocks5);
    if (name == "ProxyAuth") return readBool(value, p.proxyAuth);
    if (name == "ProxyUser") return readWide(value, p.proxyUser);
    if (name == "ProxyPwd") {
      ASN1Object node;
      if (!node.parse(value)) return 0;
      if (node.isPrintableString()) {
        TraceQuietGuard quiet;
        std::string text;
        if (readText(value, text) != 0) return -1;
        p.proxyPwd.assign(text);
        secureZero(text.data(), text.size());
      } else if (node.isOctetString()) {
        TraceQuietGuard quiet;
        p.proxyPwd = pbeDecryptToText(proxyPassPhrase(), node.content);
      }
      return 0;
    }
    return 0;
  });
}

bool QvtLogicParam::parseLanguage(const ByteVec& value) {
  TRACE_SCOPE("QvtLogicParam::parseLanguage");
  std::string code;
  if (readText(value, code) != 0) return false;
  return language->set2LetterIso639ID(code);
}
