/*
 * Keeps an attribute's type and raw values next to a decoded form that depends on the kind of
 * attribute. parse splits the outer element first. Extension forms then turn the values into
 * Extension objects through expandExtensionAttribute and addExtension, while attribute forms
 * decode into a records vector of their own through expandAttribute. Both paths meet in toText,
 * which the subclasses override to print the decoded data, so text has to be asked for after
 * expansion.
 */
#pragma once
// Attributes of attribute certificates: the common base, the extension
// forms (values with an extension's syntax) and the attribute forms of the
// attribute-certificate profile.
#include <memory>
#include <string>
#include <vector>

#include "core/RefCounted.h"
#include "x509/Admission.h"
#include "x509/Extension.h"
#include "x509/GeneralName.h"
#include "x509/Procuration.h"
#include "x509/SigGExtensions.h"

class Attribute : public RefCounted {
 public:
  // clear is not virtual, so the constructor can call it without depending on a subclass that is
  // not built yet.
  Attribute() { clear(); }
  // The value objects have a single owner, so a member-by-member copy is not possible; pass an
  // attribute by reference or pointer.
  Attribute(const Attribute&) = delete;
  Attribute& operator=(const Attribute&) = delete;
  ~Attribute() override = default;

  // Value object of an extension form; null for the attribute forms.
  virtual Extension* addExtension(const ASN1Object& node) = 0;
  // Hands every value of the SET to addExtension as an OCTET STRING.
  virtual bool expandExtensionAttribute();
  // The default succeeds without doing anything, so an extension form need not override it and a
  // caller may run it on whichever form it holds.
  virtual bool expandAttribute() { return true; }
  virtual void toText(TextLines& lines) const;

  void clear();
  // Type and a SEQUENCE of copies of the other elements; false with a trace.
  bool parse(const ASN1Object& element);

  ObjectIdentifier type;
  DerTree values;
  // Owns the decoded values of the extension forms. ExtensionAttribute casts the entries to its T
  // without a check, so such a subclass must store nothing but T objects here.
  std::vector<std::unique_ptr<Extension>> valueObjects;
};

// ---- extension forms -------------------------------------------------------------

template <class T>
class ExtensionAttribute : public Attribute {
 public:
  // The object is filled before it is stored, so an exception from setExtnValue leaves
  // valueObjects as it was. The returned pointer is borrowed: it survives growth of the vector,
  // because that moves the unique_ptrs and not the objects, and it ends with the entry.
  Extension* addExtension(const ASN1Object& node) override {
    auto object = std::make_unique<T>();
    object->setExtnValue(node);
    valueObjects.push_back(std::move(object));
    return valueObjects.back().get();
  }
  bool expandExtensionAttribute() override;
  void toText(TextLines& lines) const override {
    for (const auto& object : valueObjects) {
      // CertExtensionsWex binds this parameter to a section's available flag. Here the result is
      // dropped, and a fresh flag per value keeps one value's result from reaching the next.
      bool filled = false;
      static_cast<const T&>(*object).toText(filled, lines);
    }
  }
  // A bad index throws std::out_of_range from at.
  const T& value(size_t i) const { return static_cast<const T&>(*valueObjects.at(i)); }

 protected:
  virtual const char* heading() const = 0;
};

class RestrictionAttribute : public ExtensionAttribute<Restriction> {
  const char* heading() const override { return "**** Restriction Atribute ****"; }
};

class AdditionalInformationAttribute : public ExtensionAttribute<AdditionalInformation> {
  const char* heading() const override { return "**** AddittionalInformation Atribute ****"; }
};

class AdmissionAttribute : public ExtensionAttribute<Admission> {
  const char* heading() const override { return "**** Admission Atribute ****"; }
};

class ProcurationAttribute : public ExtensionAttribute<Procuration> {
 public:
  // Each value's lines in a fresh list (the procuration replaces its list).
  void toText(TextLines& lines) const override;

 private:
  const char* heading() const override { return "**** Procuration Atribute ****"; }
};

class DeclarationOfMajorityAttribute : public ExtensionAttribute<DeclarationOfMajority> {
 public:
  // Replaces the shared version, but the inherited toText and value still cast, so whatever this
  // stores must be a DeclarationOfMajority.
  Extension* addExtension(const ASN1Object& node) override;

 private:
  const char* heading() const override { return "**** DeclarationOfMajority Atribute****"; }
};

// ---- attribute forms ---------------------------------------------------------------

class SvceAuthInfo {
 public:
  GeneralName service;
  GeneralName ident;
  std::string authInfo;
};

class ServiceAuthenticationInformation : public Attribute {
 public:
  Extension* addExtension(const ASN1Object&) override { return nullptr; }
  bool expandAttribute() override;
  void toText(TextLines& lines) const override;
  int getCount() const { return static_cast<int>(records.size()); }
  // A negative index becomes a huge size_t, so -1 throws std::out_of_range just like an index past
  // the end. The reference points into records and must not be kept across a change of that
  // vector; getAuthInfo returns a copy instead.
  const GeneralName& getService(int i) const { return records.at(static_cast<size_t>(i)).service; }
  const GeneralName& getIdent(int i) const { return records.at(static_cast<size_t>(i)).ident; }
  std::string getAuthInfo(int i) const { return records.at(static_cast<size_t>(i)).authInfo; }

  std::vector<SvceAuthInfo> records;
};

// Shares the records and text of its base and differs from it by type alone.
class AccessIdentity : public ServiceAuthenticationInformation {};

class IetfAttrSyntax {
 public:
  bool parse(const ASN1Object& element);
  void toText(TextLines& lines) const;

  bool hasPolicyAuthority = false;
  GeneralNames policyAuthority;
  std::vector<std::u16string> values;
};

class ChargingIdentity : public Attribute {
 public:
  Extension* addExtension(const ASN1Object&) override { return nullptr; }
  bool expandAttribute() override;
  void toText(TextLines& lines) const override;

  std::vector<IetfAttrSyntax> records;
};

class Group : public ChargingIdentity {};

class RoleSyntax {
 public:
  bool parse(const ASN1Object& element);
  void toText(TextLines& lines) const;

  bool hasRoleAuthority = false;
  GeneralNames roleAuthority;
  GeneralName roleName;
};

class SecurityCategory {
 public:
  bool parse(const ASN1Object& element);
  void toText(TextLines& lines) const;

  ObjectIdentifier type;
  DerTree value;
};

class ClearanceSyntax {
 public:
  bool parse(const ASN1Object& element);
  bool readClassList(const ASN1Object& node);
  void classListToText(TextLines& lines) const;
  void toText(TextLines& lines) const;
  bool isUnmarked() const { return bit(0); }
  bool isUnclassified() const { return bit(1); }
  bool isRestricted() const { return bit(2); }
  bool isConfidential() const { return bit(3); }
  bool isSecret() const { return bit(4); }
  bool isTopSecret() const { return bit(5); }

  ObjectIdentifier policyId;
  // One character per level, read by position, with '1' meaning set. The default sets position 1,
  // so an object whose list was never read answers true to isUnclassified and false to the other
  // five questions.
  std::string classList = "010000";
  std::vector<SecurityCategory> securityCategories;

 private:
  // The size test guards the index, so places missing from a short list count as unset: with
  // "0001", isConfidential is true and isSecret is false. Positions are independent, so several
  // levels can hold at once.
  bool bit(size_t i) const { return classList.size() > i && classList[i] == '1'; }
};

class Role : public Attribute {
 public:
  Extension* addExtension(const ASN1Object&) override { return nullptr; }
  bool expandAttribute() override;
  void toText(TextLines& lines) const override;

  std::vector<RoleSyntax> records;
};

class Clearance : public Attribute {
 public:
  Extension* addExtension(const ASN1Object&) override { return nullptr; }
  bool expandAttribute() override;
  void toText(TextLines& lines) const override;

  std::vector<ClearanceSyntax> records;
};
