/*
 * Converts between DER and a tree of attribute lists, and decodes single values. Loading parses
 * the file into a node, and toList() turns its SET into pairs, calling itself for a value that is
 * again a SET. valueAtPath() descends that tree by name and hands out a node, for which toAsn1()
 * rebuilds a section when the path ends on one. The parse operations then turn a node, or the
 * bytes of one, into a C++ value. Results follow two conventions: the bool methods answer true for
 * success, the int methods 0.
 */
#include "asn1/ASN1AVList.h"

#include <cstdlib>
#include <sstream>

#include "asn1/ASN1Decoder.h"
#include "asn1/ASN1ObjectFactory.h"
#include "core/FileIO.h"
#include "core/Trace.h"

namespace {

void traceStructure(const ASN1Object& node) {
  TRACE_SCOPE("traceStructure");
  // Leaves before the listing is built, as formatting a large node is wasted work when nothing is
  // traced.
  if (!traceScope_.enabled()) return;
  std::ostringstream listing;
  node.printStructure(listing, std::vector<int>());
  TRACE("%s", listing.str().c_str());
}

}  // namespace

UniString ASN1AVList::NameNotAvailable::describe() const {
  std::string text = "Name ";
  // The path {"Signing", "SignFormat"} reads "Name Signing.SignFormat not available".
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += '.';
    text += path[i];
  }
  text += " not available";
  return UniString(text);
}

bool ASN1AVList::load(const std::string& fileName) {
  TRACE_SCOPE("ASN1AVList::load");
  // Forgets earlier errors, so that the check after the parse adds the general message only when
  // the parser recorded none of its own.
  traceClearError();
  ByteVec bytes;
  TRACE_LINE();
  // The list member is not touched until the bytes are read and parsed; a failure up to that point
  // leaves the former list in place.
  if (loadFile(fileName, false, bytes) != 0) return false;
  ASN1Object node;
  TRACE_LINE();
  if (!node.parse(bytes)) {
    if (traceNoError()) TRACE_ERROR("Could not parse file %s", fileName.c_str());
    return false;
  }
  TRACE_LINE();
  return asn12avlist(node, &list);
}

bool ASN1AVList::asn12avlist(const ASN1Object& set, RefPtr<AVPairList>* target) {
  TRACE_SCOPE("ASN1AVList::asn12avlist");
  return toList(set, target, 0);
}

bool ASN1AVList::toList(const ASN1Object& set, RefPtr<AVPairList>* target, int depth) {
  TRACE_SCOPE("ASN1AVList::asn12avlist");
  if (set.getTypeName() != ASN1_SET_OF) {
    TRACE_ERROR("Set expected");
    return false;
  }
  // The outermost list has depth 0, so kMaxListDepth levels are accepted and the next one is
  // refused. This bounds the recursion, whose depth the input would otherwise decide.
  if (depth >= kMaxListDepth) {
    TRACE_ERROR("lists nested deeper than %d", kMaxListDepth);
    return false;
  }
  *target = new AVPairList();
  // The target already refers to the new list here, so a failure further down leaves the pairs
  // read so far in it. Callers go by the result, not by whether the list is null.
  AVPairList& pairs = **target;
  for (int32_t i = 0; i < set.children.count(); ++i) {
    AVPair pair;
    ByteVec octets;
    TRACE_LINE();
    if (parseAVPair(*set.children[i], &pair.attribute, &pair.type, &octets) != 0) return false;
    TRACE("a=%s", pair.attribute.c_str());
    RefPtr<AVValue> value(new AVValue());
    TRACE_LINE();
    // The octet string wraps a complete DER encoding of its own, hence a second parse for each
    // value.
    if (!value->node.parse(octets)) {
      if (traceNoError()) TRACE_ERROR("Bad value for attribute %s", pair.attribute.c_str());
      return false;
    }
    // The tag of the value decides whether it is a section, not the pair's type code. Either value
    // or subList is set, never both; valueAtPath() and toAsn1() rely on that to tell the two
    // apart.
    if (value->node.getTypeName() == ASN1_SET_OF) {
      TRACE("start recursive list");
      TRACE_LINE();
      if (!toList(value->node, &pair.subList, depth + 1)) return false;
      TRACE("recursive list ready");
    } else {
      pair.value = value;
    }
    pairs.pairs.push_back(std::move(pair));
  }
  return true;
}

int ASN1AVList::parseAVPair(const ASN1Object& pair, std::string* attribute, int* type, ByteVec* value) {
  TRACE_SCOPE("ASN1AVList::parseAVPair");
  if (pair.getTypeName() != ASN1_SEQUENCE_OF) return TRACE_ERROR("no sequence");
  // The exact count is checked first because the three children are then accessed by index without
  // further tests.
  if (pair.children.count() != 3) return TRACE_ERROR("wrong sequence size(%d)", pair.children.count());
  const ASN1Object& name = *pair.children[0];
  if (name.getTypeName() != ASN1_PRINTABLE_STRING) return TRACE_ERROR("no string");
  std::string text;
  if (!ASN1DecoderInterface::derDecode(name, text)) return TRACE_ERROR("can't decode string");
  int code = 0;
  TRACE_LINE();
  if (parseInt(*pair.children[1], &code) != 0) return -1;
  const ASN1Object& octets = *pair.children[2];
  if (octets.getTypeName() != ASN1_OCTET_STRING) return TRACE_ERROR("no octet");
  // Outputs are written after the last check, so a refused pair changes none of them; a null
  // pointer skips that part.
  if (attribute != nullptr) *attribute = text;
  if (type != nullptr) *type = code;
  if (value != nullptr) *value = octets.content;
  return 0;
}

bool ASN1AVList::getValueAtPath(const std::vector<std::string>& path, ASN1Object* out) {
  TRACE_SCOPE("ASN1AVList::getValueAtPath");
  traceClearError();
  return valueAtPath(&list, path, 0, out);
}

bool ASN1AVList::valueAtPath(RefPtr<AVPairList>* current, const std::vector<std::string>& path, size_t index,
                             ASN1Object* out) {
  TRACE_SCOPE("ASN1AVList::getValueAtPath");
  // A path that goes on below a plain value ends here, since such a pair has no subList:
  // {"Language", "X"} finds Language and then a null list.
  if (current == nullptr || current->isNull()) {
    if (traceNoError()) TRACE_ERROR("avl = NULL");
    return false;
  }
  TRACE("index=%d, path.size()=%d", static_cast<int>(index), static_cast<int>(path.size()));
  // Catches an empty path, for which index 0 is already past the end.
  if (index >= path.size()) {
    TRACE_ERROR("index=%d is out of range", static_cast<int>(index));
    return false;
  }
  for (AVPair& pair : (*current)->pairs) {
    TRACE("avp.attribute=%s", pair.attribute.c_str());
    // The first pair with the name settles the search. With duplicate names the later ones are not
    // tried, even when the rest of the path fails below the first.
    if (pair.attribute != path[index]) continue;
    if (index + 1 == path.size()) {
      TRACE("path exhausted");
      if (pair.value) {
        // The node is copied out, so the list keeps its own. For a plain value a null out makes
        // the call a test for presence.
        if (out != nullptr) *out = pair.value->node;
        if (traceScope_.enabled()) {
          TRACE("value=");
          traceStructure(pair.value->node);
        }
        return true;
      }
      TRACE_LINE();
      // The path ends on a section, which is stored as a list and not as a node, so its SET is
      // built anew for the caller.
      return avlist2asn1(&pair.subList, out);
    }
    TRACE_LINE();
    return valueAtPath(&pair.subList, path, index + 1, out);
  }
  TRACE_ERROR("No match at path[%d]=%s", static_cast<int>(index), path[index].c_str());
  new NameNotAvailable(false, path);
  return false;
}

bool ASN1AVList::avlist2asn1(RefPtr<AVPairList>* source, ASN1Object* out) {
  TRACE_SCOPE("ASN1AVList::avlist2asn1");
  traceClearError();
  // Built in a fresh node: the factory adds to what a node already holds.
  ASN1Object built;
  // A null out is passed on as null, which toAsn1() refuses; the assignment below is therefore
  // reached only with a valid pointer.
  if (!toAsn1(source, out != nullptr ? &built : nullptr, 0)) return false;
  *out = built;
  return true;
}

bool ASN1AVList::toAsn1(RefPtr<AVPairList>* source, ASN1Object* out, int depth) {
  TRACE_SCOPE("ASN1AVList::avlist2asn1");
  // Records the text only when no error is noted yet, so the first and most precise cause survives
  // while the failure travels up the recursion.
  auto fail = [&](const char* text) {
    if (traceNoError()) TRACE_ERROR("%s", text);
    return false;
  };
  if (source == nullptr || source->isNull()) return fail("avl = NULL");
  if (out == nullptr) return fail("createSet failed");
  // The same limit as in toList(), so a tree that was loaded can also be written.
  if (depth >= kMaxListDepth) return fail("lists nested too deeply");
  ASN1ObjectFactory factory;
  ASN1Object* set = factory.createSet(out, nullptr);
  if (set == nullptr) return fail("createSet failed");
  for (AVPair& pair : (*source)->pairs) {
    TRACE("attribute=%s", pair.attribute.c_str());
    // Mirrors parseAVPair(): name, type code and octet string must be added in this order, because
    // reading goes by position.
    ASN1Object* sequence = factory.createSequence(nullptr, set);
    if (sequence == nullptr) return fail("createSequence failed");
    if (factory.createPrintableString(nullptr, sequence, pair.attribute) == nullptr)
      return fail("createPrintableString failed");
    // The factory takes an unsigned number. A type of -1 goes in as 4294967295, which
    // asn1Object2T() casts back to -1.
    uint32_t type = static_cast<uint32_t>(pair.type);
    if (factory.createInteger(nullptr, sequence, &type) == nullptr) return fail("createInteger failed");
    ByteVec octets;
    if (pair.value) {
      // The value goes in as its full encoding, the form that toList() parses again.
      if (!pair.value->node.getData(octets)) return fail("getData failed");
    } else {
      TRACE("start recursive list");
      // The section is built in a node of its own, because it has to be encoded to bytes before it
      // can become the content of an octet string.
      ASN1Object nested;
      TRACE_LINE();
      if (!toAsn1(&pair.subList, &nested, depth + 1)) return false;
      nested.getData(octets);
      TRACE("recursive list ready");
    }
    if (factory.createOctetString(nullptr, sequence, octets) == nullptr) return fail("createOctetString failed");
  }
  return true;
}

// ---- parse operations -----------------------------------------------------------

bool asn1Object2T(const ASN1Object& node, int* value) {
  TRACE_SCOPE("asn1Object2T");
  // The comma discards the macro's result and returns false. Returned directly, the non-zero
  // failure code of the int methods would convert to true.
  if (node.getTypeName() != ASN1_INTEGER) return TRACE_ERROR("no int"), false;
  std::string text;
  if (!ASN1DecoderInterface::derDecode(node, text)) return TRACE_ERROR("can't decode int"), false;
  // The low 32 bits of the unsigned number.
  uint32_t low = 0;
  // The decoder delivers decimal text. Unsigned arithmetic wraps at 2^32 without undefined
  // behaviour, so "4294967298" ends as 2.
  for (char c : text)
    if (c >= '0' && c <= '9') low = low * 10u + static_cast<uint32_t>(c - '0');
  if (value != nullptr) *value = static_cast<int>(low);
  TRACE("got %d:int", static_cast<int>(low));
  return true;
}

bool asn1Object2T(const ASN1Object& node, std::string* value) {
  TRACE_SCOPE("asn1Object2T");
  // Only PrintableString is accepted; another string type is refused even if its text would be
  // readable.
  if (node.getTypeName() != ASN1_PRINTABLE_STRING) return TRACE_ERROR("no string"), false;
  TRACE("decoding string");
  std::string text;
  if (!ASN1DecoderInterface::derDecode(node, text)) return TRACE_ERROR("can't decode string"), false;
  if (value != nullptr) *value = text;
  TRACE("got %s:string", text.c_str());
  return true;
}

// This overload answers true for success while the one taking bytes answers 0, so a caller that
// changes its argument type must also turn its test round.
bool ASN1AVList::parsePrintableString(const ASN1Object& node, std::string* text) {
  TRACE_SCOPE("ASN1AVList::parsePrintableString");
  TRACE_LINE();
  if (!asn1Object2T(node, text)) return false;
  TRACE("res=%s", text != nullptr ? text->c_str() : "");
  return true;
}

int ASN1AVList::parsePrintableString(const ByteVec& octets, std::string* text) {
  TRACE_SCOPE("ASN1AVList::parsePrintableString");
  ASN1Object node;
  TRACE_LINE();
  // The bytes must hold a whole encoded string with tag and length, not the bare characters.
  if (!node.parse(octets)) return TRACE_ERROR("corrupted string");
  return parsePrintableString(node, text) ? 0 : -1;
}

int ASN1AVList::parseInt(const ASN1Object& node, int* value) {
  TRACE_SCOPE("ASN1AVList::parseInt");
  TRACE_LINE();
  // Translates the bool of asn1Object2T() to the 0 or -1 of the int methods.
  return asn1Object2T(node, value) ? 0 : -1;
}

int ASN1AVList::parseInt(const ByteVec& octets, int* value) {
  TRACE_SCOPE("ASN1AVList::parseInt");
  ASN1Object node;
  TRACE_LINE();
  if (!node.parse(octets)) return TRACE_ERROR("corrupted int");
  return parseInt(node, value);
}

int ASN1AVList::parseBoolean(const ByteVec& octets, bool* value) {
  TRACE_SCOPE("ASN1AVList::parseBoolean");
  ASN1Object node;
  TRACE_LINE();
  if (!node.parse(octets)) return TRACE_ERROR("corrupted asn1-data");
  return parseBoolean(node, value);
}

int ASN1AVList::parseBoolean(const ASN1Object& node, bool* value) {
  TRACE_SCOPE("ASN1AVList::parseBoolean");
  traceStructure(node);
  if (node.getTypeName() != ASN1_BOOLEAN) return TRACE_ERROR("no boolean");
  std::string text;
  if (!ASN1DecoderInterface::derDecode(node, text)) return TRACE_ERROR("can't decode boolean");
  // Only the text equal to ASN1_TRUE counts as true; any other decoded text gives false, not an
  // error.
  bool result = text == ASN1_TRUE;
  if (value != nullptr) *value = result;
  TRACE("b=%s", result ? "true" : "false");
  return 0;
}

int ASN1AVList::parseOctetString(const ByteVec& octets, ByteVec* value) {
  TRACE_SCOPE("ASN1AVList::parseOctetString");
  ASN1Object node;
  TRACE_LINE();
  if (!node.parse(octets)) return TRACE_ERROR("corrupted asn1-data");
  traceStructure(node);
  if (node.getTypeName() != ASN1_OCTET_STRING) return TRACE_ERROR("no octet string");
  // Hands out the content without tag and length. The input is thus unwrapped one level: an
  // encoding of three content bytes yields those three.
  if (value != nullptr) *value = node.content;
  return 0;
}
