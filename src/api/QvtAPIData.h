#pragma once
// One opened signed file and its signers: certificate, name and signing time
// per signature of every data item.
#include <memory>
#include <string>
#include <vector>

#include "api/ApiDataItem.h"
#include "api/StatusMessage.h"
#include "x509/X509Certificate.h"

// The signed data of a detached signature, when it is not the file beside
// the signature (the host's verify --data).
constexpr const char* kSignedDataVariable = "QUORVANT_SIGNED_DATA";

class SignerRecord {
 public:
  // The signer's certificate; an empty one when the entry names none.
  const X509Certificate& certificate() const;

  // The kept item's certificate (the records are made anew from the items
  // before each use), else the record's own copy (none: no certificate).
  const X509Certificate* borrowed = nullptr;
  SharedCertificate own;
  std::string name;
  std::string time;
};

class QvtAPIData {
 public:
  QvtAPIData(const std::string& path, bool dropItems);
  ~QvtAPIData();
  QvtAPIData(const QvtAPIData&) = delete;
  QvtAPIData& operator=(const QvtAPIData&) = delete;

  void clear();
  bool hasSigners() const noexcept { return !signers_.empty(); }
  // Reads the file; a file that cannot be read leaves its reason.
  bool parse();
  // False: the item of a CRL or of a file in no signed form keeps none of
  // the file's bytes (nothing documents or exports it).
  void setPlainItemsKeepBytes(bool keep) { plainItemsKeepBytes_ = keep; }
  // True: the item of a CRL file keeps its bytes in its CRL, held once
  // (read through QvtData::heldBytes, as the verification and its
  // documentation do).
  void setCrlItemsShareBytes(bool share) { crlItemsShareBytes_ = share; }
  int getSignerCount();
  bool getSignerName(int index, std::string& name);
  bool getSignerTime(int index, std::string& time);
  bool getSignerCert(int index, X509Certificate& certificate);

  int itemCount() const noexcept { return static_cast<int>(items_.size()); }
  ApiDataItem* item(int index) const;
  const std::string& path() const noexcept { return path_; }
  // Why the last parse failed, when the reader knows; empty otherwise.
  const std::string& failureReason() const noexcept { return failureReason_; }
  // The last parse read the file and found it in a form the library does
  // not take (encrypted, PEM-armoured, an encrypted PDF).
  bool formNotSupported() const noexcept { return formNotSupported_; }
  // After parse: a line saying that the data the environment names for a
  // detached signature was not used (the file read none); empty otherwise.
  const std::string& unusedDataNote() const noexcept { return unusedDataNote_; }

 private:
  bool ensureParsed();
  // The records from the items' current signer entries.
  void collectSignerRecords();
  const SignerRecord* signer(int index);

  StatusMessage message_;
  std::vector<SignerRecord> signers_;
  std::string path_;
  std::string failureReason_;
  std::string unusedDataNote_;
  bool formNotSupported_ = false;
  bool dataAsked_ = false;  // the reader asked for a detached signature's data
  bool parsed_ = false;   // parse ran on the file
  bool parseOk_ = false;  // and read it
  bool parseFile(const std::string& type);
  std::vector<std::unique_ptr<ApiDataItem>> items_;
  bool dropItems_;
  bool plainItemsKeepBytes_ = true;
  bool crlItemsShareBytes_ = false;
};
