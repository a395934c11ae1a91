/*
 * Tests the reading of INI files from the bottom up: physical lines are joined into logical ones,
 * a section and key are searched in them, and a dictionary keeps the text or typed value it found.
 * The buffer form, the string form and the dictionary differ in how they report length, defaults
 * and failure, which is what many checks pin down. The last two tests search the trace output
 * itself, to see that values of secret keys do not appear in it. Since found values are cached, a
 * test that rewrites a file needs a new dictionary to see the change.
 */
#include "core/IniDictionary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/FileTestSupport.h"
#include "core/TraceTestSupport.h"

namespace {

// A new dictionary for each lookup keeps cached answers out of the result. Its text is copied into
// the returned string before the dictionary ends, as the pointer from get() may not outlive it.
// With a null default, a missing key gives an empty string.
std::string lookup(const std::string& file, const char* section, const char* key) {
  IniDictionary dictionary(file.c_str());
  return dictionary.get(section, key, nullptr);
}

}  // namespace

TEST(IniDictionaryTest, FileFormat) {
  TraceCapture capture;
  ScratchDir dir;
  // Long enough to show a cut, should some buffer on the way be too small for the line.
  const std::string value600(600, 'v');
  // Everything sits in one file because position matters: the first File line belongs to no
  // section, the second trace section must stay unsearched, and the last line has no line end.
  // Line ends are mixed on purpose, with LF, CR LF and a lone CR each ending a line.
  const std::string file = dir.put("a.ini",
                                     "File=before any section\n"
                                     "[trace]\n"
                                     "  File  =  auto  \n"
                                     "Options=all \\\n"
                                     "nohdr\n"
                                     "Joined=a\\\n"
                                     "b\\\n"
                                     "c\n"
                                     "Empty=\n"
                                     "NoEquals\n"
                                     "Eq=a=b = c\n"
                                     "Dup=first\n"
                                     "dup=second\n"
                                     "Umlaut=\xc3\xa4\x01\x02 \n"
                                     " [Blank]\n"
                                     "InBlank=still trace\n"
                                     "Long=" + value600 + "\n"
                                     "[Trace]\n"
                                     "Second=never searched\n"
                                     "[Tail   \t]\r\n"
                                     "CrLf=x\r\n"
                                     "Cr=y\rAfterCr=z\r"
                                     "[ Lead]\n"
                                     "Lead=1\n"
                                     "[Open\n"
                                     "InOpen=1\n"
                                     "[Last]\n"
                                     "NoLineEnd=end");
  // An empty expected text covers both a missing key and an empty value, which look alike with a
  // null default. The test of defaults and cache tells them apart.
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  };
  // Names match in any case and the first match wins, for keys and for sections. A line is split
  // at its first equals sign, so Eq keeps "a=b = c". Umlaut loses the trailing blank and control
  // characters but keeps its two bytes above 0x7f, which a comparison with a blank would also trim
  // where char is signed.
  const std::vector<Case> cases = {
      {"Trace", "File", "auto"},
      {"TRACE", "file", "auto"},
      {"Trace", "Options", "all nohdr"},  // the blank before the backslash stays
      {"Trace", "Joined", "abc"},
      {"Trace", "Empty", ""},
      {"Trace", "Missing", ""},
      {"Trace", "NoEquals", ""},
      {"Trace", "Eq", "a=b = c"},
      {"Trace", "Dup", "first"},
      {"Trace", "Umlaut", "\xc3\xa4"},
      {"Trace", "Long", value600},
      {"Trace", "Second", ""},
      {"Trace", "InBlank", "still trace"},  // " [Blank]" is no header
      {"Blank", "InBlank", ""},
      {"Tail", "CrLf", "x"},
      {"Tail", "Cr", "y"},
      {"Tail", "AfterCr", "z"},
      {"Lead", "Lead", ""},  // the leading blank is part of the name
      {" Lead", "Lead", "1"},
      {"Tail", "InOpen", ""},  // "[Open" ends the section though it is no header
      {"Open", "InOpen", ""},
      {"Last", "NoLineEnd", "end"},
      {"Nowhere", "File", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup(file, c.section, c.key), c.expected) << c.section << "/" << c.key;
}

TEST(IniDictionaryTest, BufferFormAndLists) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  const std::string file = dir.put("b.ini", "[One]\nA=12345\nB=2\n[Two]\n[Three]\nC=3\n");
  char buffer[64];
  // For a value the result is its length without the closing zero.
  EXPECT_EQ(GetPrivateProfileString("One", "A", nullptr, buffer, sizeof buffer, file.c_str()), 5);
  EXPECT_STREQ(buffer, "12345");
  // A size of 4 leaves room for three characters and the zero. The result is the stored length, so
  // a cut value returns the size less one, the same as a value that just fits.
  EXPECT_EQ(GetPrivateProfileString("One", "A", nullptr, buffer, 4, file.c_str()), 3);  // cut
  EXPECT_STREQ(buffer, "123");
  EXPECT_EQ(GetPrivateProfileString("One", "X", "dflt", buffer, sizeof buffer, file.c_str()), 4);
  EXPECT_STREQ(buffer, "dflt");
  // For a default the result is 4 although only two characters were stored. It can thus exceed the
  // buffer size and must not be used as an index into the buffer.
  EXPECT_EQ(GetPrivateProfileString("One", "X", "dflt", buffer, 3, file.c_str()), 4);  // the default's length
  EXPECT_STREQ(buffer, "df");

  // A null key lists the keys of the section, and a null section lists the sections. Here 0 means
  // success, not a length. Each name ends in a zero and one more zero closes the list, so the
  // comparisons need explicit lengths.
  EXPECT_EQ(GetPrivateProfileString("One", nullptr, nullptr, buffer, sizeof buffer, file.c_str()), 0);
  EXPECT_EQ(std::string(buffer, 5), std::string("A\0B\0\0", 5));
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, sizeof buffer, file.c_str()), 0);
  EXPECT_EQ(std::string(buffer, 15), std::string("One\0Two\0Three\0\0", 15));
  // A section without keys and an unknown section give the same answer: success and an empty list.
  EXPECT_EQ(GetPrivateProfileString("Two", nullptr, nullptr, buffer, sizeof buffer, file.c_str()), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(GetPrivateProfileString("None", nullptr, nullptr, buffer, sizeof buffer, file.c_str()), 0);
  EXPECT_EQ(buffer[0], '\0');

  // Lists that do not fit: 14 bytes are needed for the section names.
  traceClearError();
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, 14, file.c_str()), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("size=14 too small@", 0), 0u) << traceGetError();
  // The three names with their zeros take 4 + 4 + 6 = 14 bytes and the closing zero makes 15, the
  // smallest size that works. Unlike a value, a list is refused rather than cut.
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, 15, file.c_str()), 0);
  // The two keys need 2 + 2 + 1 = 5 bytes, one more than offered.
  EXPECT_EQ(GetPrivateProfileString("One", nullptr, nullptr, buffer, 4, file.c_str()), -1);
  // With size 0 there is no room even for the closing zero.
  EXPECT_EQ(GetPrivateProfileString("One", "A", nullptr, buffer, 0, file.c_str()), -1);

  traceClearError();
  std::string missing = dir.path() + "/missing.ini";
  EXPECT_EQ(GetPrivateProfileString("One", "A", nullptr, buffer, sizeof buffer, missing.c_str()), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("Can't open " + missing + "@", 0), 0u) << traceGetError();
  // On Linux fopen() can open a directory for reading and only the read fails, so a successful
  // open does not prove that there is a file to search.
  EXPECT_EQ(GetPrivateProfileString("One", "A", nullptr, buffer, sizeof buffer, dir.path().c_str()), -1);

  // The string form grows its buffer for long values.
  IniDictionary dictionary(file.c_str());
  std::string out;
  EXPECT_TRUE(getPrivateProfileString("One", "B", nullptr, &out, dictionary));
  EXPECT_EQ(out, "2");
  // The lengths lie around 512 and 1024 once the zero is added. That is where a value that exactly
  // fills a buffer looks the same as one that was cut, so the string form has to try again with
  // more room in both cases.
  for (size_t length : {510u, 511u, 512u, 1023u, 5000u}) {
    std::string big = dir.put("big.ini", "[S]\nK=" + std::string(length, 'q') + "\n");
    // The file is rewritten under the same name for each length, so a dictionary from an earlier
    // round could answer with the old cached value.
    IniDictionary bigDictionary(big.c_str());
    ASSERT_TRUE(getPrivateProfileString("S", "K", nullptr, &out, bigDictionary));
    EXPECT_EQ(out.size(), length);
  }
}

TEST(IniDictionaryTest, DefaultsAndCache) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  const std::string file = dir.put("c.ini", "[S]\nK=one\nEmpty=\n");
  IniDictionary dictionary(file.c_str());
  ASSERT_EQ(dictionary.files().size(), 1u);
  // The pointer is kept to show later that the same stored text is handed out again, not merely an
  // equal one.
  const char* first = dictionary.get("S", "K", nullptr);
  EXPECT_STREQ(first, "one");
  EXPECT_STREQ(dictionary.get("S", "Empty", "dflt"), "");  // present, though empty
  EXPECT_STREQ(dictionary.get("S", "Missing", "dflt"), "dflt");
  EXPECT_STREQ(dictionary.get("S", "Missing2", nullptr), "");

  // Cached values are never read again, also an empty one.
  dir.put("c.ini", "[S]\nK=two\nEmpty=now\nMissing=here\n");
  EXPECT_EQ(dictionary.get("S", "K", nullptr), first);
  EXPECT_STREQ(dictionary.get("S", "K", nullptr), "one");
  EXPECT_STREQ(dictionary.get("S", "Empty", nullptr), "");
  // A default is cached like a value that was found. This call passes no default and the file now
  // has the key, yet the answer is the default from the first request.
  EXPECT_STREQ(dictionary.get("S", "Missing", nullptr), "dflt");
  // The cache is case-sensitive, the file is not: another spelling reads anew.
  EXPECT_STREQ(dictionary.get("s", "k", nullptr), "two");
  // The lookup in between added an entry. Callers may keep the pointers they were given, so the
  // store must not move or replace its texts as it grows.
  EXPECT_STREQ(first, "one");  // earlier texts stay valid

  // Without a file the dictionary still answers with the default, or with an empty text when there
  // is none. Callers of get() thus receive a usable string here, even for a null section.
  IniDictionary none((dir.path() + "/none.ini").c_str());
  EXPECT_STREQ(none.get("S", "K", "fallback"), "fallback");
  EXPECT_STREQ(none.get("S", "J", nullptr), "");
  EXPECT_STREQ(none.get(nullptr, "J", "d"), "d");
}

TEST(IniDictionaryTest, TypedValues) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  // Only the member that belongs to the type is compared. The stored text is checked in each row
  // and stays empty unless the type is kText.
  struct Case {
    const char* text;
    int32_t type;
    int32_t intValue;
    float realValue;
    bool truth;
    const char* stored;
  };
  // The order in which forms are tried shows in the ambiguous rows. "12ab" is hexadecimal without
  // a prefix, while "1e3" is the real number 1000 although its characters are hexadecimal digits
  // too. A number ends the reading, so "-7 trailing" gives -7, whereas text keeps the whole line.
  // A truth value has to be the full word, which makes "trueish" text.
  const std::vector<Case> cases = {
      {"42", IniValue::kInteger, 42, 0, false, ""},
      {"-7 trailing", IniValue::kInteger, -7, 0, false, ""},
      {"0x1F", IniValue::kInteger, 31, 0, false, ""},
      {"12ab", IniValue::kInteger, 0x12ab, 0, false, ""},
      {"2.5", IniValue::kReal, 0, 2.5f, false, ""},
      {"1e3", IniValue::kReal, 0, 1000.0f, false, ""},
      {"TRUE", IniValue::kTruth, 0, 0, true, ""},
      {"False", IniValue::kTruth, 0, 0, false, ""},
      {"trueish", IniValue::kText, 0, 0, false, "trueish"},
      {"hello world", IniValue::kText, 0, 0, false, "hello world"},
      {"(paren) x", IniValue::kText, 0, 0, false, "(paren) x"},
  };
  for (const Case& c : cases) {
    IniValue value;
    // Here 0 means success and -1 failure.
    ASSERT_EQ(fromAscii(&value, c.text), 0) << c.text;
    EXPECT_EQ(value.type, c.type) << c.text;
    if (c.type == IniValue::kInteger) {
      EXPECT_EQ(value.intValue, c.intValue) << c.text;
    }
    if (c.type == IniValue::kReal) {
      EXPECT_FLOAT_EQ(value.realValue, c.realValue) << c.text;
    }
    if (c.type == IniValue::kTruth) {
      EXPECT_EQ(value.truth, c.truth) << c.text;
    }
    EXPECT_EQ(value.text, c.stored) << c.text;
  }
  IniValue value;
  // Clearing first makes sure that the text checked next comes from this call and not from an
  // earlier one.
  traceClearError();
  // Blanks alone hold no token, which is an error and not an empty text.
  EXPECT_EQ(fromAscii(&value, "   "), -1);
  EXPECT_EQ(std::string(traceGetError()).rfind("hmmm!!??@", 0), 0u);
  traceClearError();
  EXPECT_EQ(fromAscii(&value, std::string(600, '9').c_str()), -1);  // too long: the reader's own error
  EXPECT_EQ(std::string(traceGetError()).rfind("token too long@", 0), 0u);
}

TEST(IniDictionaryTest, GetvCachesTypedValues) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  const std::string file = dir.put("d.ini", "[Dict]\nCount=0x10\nFlag=true\nName=Max Muster\nEmpty=\n");
  IniDictionary dictionary(file.c_str());
  int status = 0;
  // The pointer tells whether there is a value, not the status: that is -1 here and again for the
  // empty entry below, where the pointer is null. It becomes 1 for the dictionary whose file does
  // not exist.
  IniValue* count = dictionary.getv("Dict", "Count", &status);
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(count->type, IniValue::kInteger);
  EXPECT_EQ(count->intValue, 16);
  // The client member is free for the caller to hang its own data on. It survives the next lookup
  // because getv() hands out the cached object itself, so a change made through the pointer is
  // seen by later callers.
  int marker = 0;
  count->client = &marker;
  EXPECT_EQ(dictionary.getv("Dict", "Count", &status), count);
  EXPECT_EQ(count->client, &marker);
  IniValue* flag = dictionary.getv("Dict", "Flag", &status);
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->truth);
  IniValue* name = dictionary.getv("Dict", "Name", &status);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, "Max Muster");
  // Empty and missing values have no token.
  EXPECT_EQ(dictionary.getv("Dict", "Empty", &status), nullptr);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(dictionary.getv("Dict", "Missing", &status), nullptr);

  IniDictionary none((dir.path() + "/none.ini").c_str());
  traceClearError();
  EXPECT_EQ(none.getv("Dict", "Count", &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(std::string(traceGetError()).rfind("no key Count in section Dict@", 0), 0u) << traceGetError();
}

TEST(IniDictionaryTest, LineReaders) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  ScratchDir dir;
  // Pairs the raw bytes of a file with the logical lines expected from it.
  struct Case {
    std::string content;
    std::vector<std::string> logical;
  };
  // A final line end adds no empty line, so "a" and "a\n" read alike, while an empty line in the
  // middle is kept. Joining removes just the backslash and the line end: the blanks on both sides
  // stay, which gives two of them in "a  bc".
  const std::vector<Case> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\rc\n", {"a", "b", "c"}},
      {"a\\\nb", {"ab"}},
      {"a\\", {"a"}},  // continued into the end of the file
      {"a\\\n", {"a"}},
      {"a \\\r\n b\\\r\nc\nd", {"a  bc", "d"}},
      {std::string(3000, 'x') + "\ny", {std::string(3000, 'x'), "y"}},
  };
  for (const Case& c : cases) {
    std::string file = dir.put("lines.ini", c.content);
    FILE* stream = std::fopen(file.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    std::vector<std::string> got;
    bool end = false;
    // The limit stops a reader that never reports the end. The check of the flag after the loop
    // then fails, where the test would otherwise hang.
    for (int guard = 0; guard < 100; ++guard) {
      std::string line;
      // Reaching the end is no failure: the call returns true, sets the flag and leaves the line
      // empty. A last line without a line end is delivered first, and the end follows with the
      // next call.
      ASSERT_TRUE(getLineWithContinuation(&line, stream, &end));
      if (end) {
        EXPECT_EQ(line, "");
        break;
      }
      got.push_back(line);
    }
    std::fclose(stream);
    EXPECT_TRUE(end);
    EXPECT_EQ(got, c.logical) << c.content;
  }

  // A stream that cannot be read.
  std::string file = dir.put("wo.ini", "x");
  // Append mode gives a stream that can only be written, so reading it is an error and not an end
  // of file. The reader has to tell the two apart and return false.
  FILE* stream = std::fopen(file.c_str(), "a");
  ASSERT_NE(stream, nullptr);
  std::string line;
  bool end = false;
  traceClearError();
  EXPECT_FALSE(read2NewLine(&line, stream, &end));
  EXPECT_EQ(std::string(traceGetError()).rfind("erranous call to fgets()@", 0), 0u);
  std::fclose(stream);
}

TEST(IniDictionaryTest, SecretValuesAreNotTraced) {
  // All trace options are switched on, since a quiet trace would hide nothing and prove nothing.
  TraceCapture capture("all nohdr");
  ScratchDir dir;
  const std::string file = dir.put("e.ini",
                                     "[Login]\n"
                                     "User=max\n"
                                     "Password = hunter2\n"
                                     "UserPIN=12\\\n"
                                     "34\n"
                                     "proxyPasswd=s3cr3t\n");
  IniDictionary dictionary(file.c_str());
  EXPECT_STREQ(dictionary.get("Login", "User", nullptr), "max");
  // The default passed for a secret key must stay out of the trace as well, even though it is not
  // used here.
  EXPECT_STREQ(dictionary.get("Login", "Password", "fallbackSecret"), "hunter2");
  EXPECT_STREQ(dictionary.get("Login", "Password", nullptr), "hunter2");
  EXPECT_STREQ(dictionary.get("Login", "UserPIN", nullptr), "1234");
  EXPECT_STREQ(dictionary.get("Login", "ProxyPasswd", nullptr), "s3cr3t");
  int status = 0;
  // The typed lookup goes over the same value again and must keep it hidden too.
  EXPECT_NE(dictionary.getv("Login", "UserPIN", &status), nullptr);
  std::string trace = capture.text();
  // The ordinary value has to be found, otherwise the searches below would also succeed on an
  // empty trace.
  EXPECT_NE(trace.find("max"), std::string::npos);  // tracing was on
  // The second half of a continued value stands on a line of its own without a key. Whether it is
  // secret has to be carried over from the line before, which is what the search for "line=34"
  // checks.
  for (const char* secret : {"hunter2", "fallbackSecret", "1234", "line=34", "s3cr3t"})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;

  EXPECT_TRUE(iniKeyIsSecret("Password"));
  EXPECT_TRUE(iniKeyIsSecret("PIN"));
  EXPECT_TRUE(iniKeyIsSecret("client_secret"));
  // Listed by name: the proxy settings and the German names of a password.
  for (const char* name : {"ProxyPwd", "ProxyUser", "Kennwort", "Geheimzahl", "PassPhrase"})
    EXPECT_TRUE(iniKeyIsSecret(name)) << name;
  EXPECT_FALSE(iniKeyIsSecret("File"));
  EXPECT_FALSE(iniKeyIsSecret("Options"));
}

// Typed reads of secret keys: numbers, hexadecimal, reals, truth values and
// texts that start with a digit go through the token reader, which traces
// what it reads; none of it may show the value. The trace goes to a file, as
// the trace configuration would set it.
TEST(IniDictionaryTest, SecretValuesAreNotTracedByTypedReads) {
  ScratchDir dir;
  // Port is the counterpart to the other keys: its value must appear in the trace, while theirs
  // must not.
  const std::string file = dir.put("s.ini",
                                   "[Proxy]\n"
                                   "ProxyPassword=918273\n"
                                   "Pin=0x7A3F5\n"
                                   "SecretFactor=6.02214\n"
                                   "pwd=918273abc\n"
                                   "CredentialFlag=true\n"
                                   "Port=8080\n");
  const std::string tracePath = dir / "trace.txt";
  // Drops whatever trace control is in place, so that the file set next receives the output.
  traceReplaceControl(nullptr);
  ASSERT_EQ(setTraceFile(tracePath.c_str(), "w", nullptr), 0);
  traceSetOptions("all");
  {
    // The inner block ends the dictionary before the control is replaced, so that anything traced
    // up to its destruction lands in the file that is searched.
    IniDictionary dictionary(file.c_str());
    int status = 0;
    for (const char* key : {"ProxyPassword", "Pin", "SecretFactor", "pwd", "CredentialFlag", "Port"}) {
      // The first call reads and converts the value, the second takes it from the cache; both
      // paths could trace it.
      EXPECT_NE(dictionary.getv("Proxy", key, &status), nullptr) << key;
      EXPECT_NE(dictionary.getv("Proxy", key, &status), nullptr) << key;  // from the cache
    }
    // Hiding a value from the trace must not alter what the caller receives.
    EXPECT_EQ(dictionary.getv("Proxy", "ProxyPassword", &status)->intValue, 918273);
  }
  traceReplaceControl(nullptr);
  std::ifstream in(tracePath);
  std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace.find("8080"), std::string::npos) << trace;  // tracing was on
  // Parts of the values are searched as well, because a token reader may trace a number piece by
  // piece: the digits after the 0x prefix, both ends of the real number, and the letters that
  // follow the digits.
  for (const char* secret : {"918273", "7A3F5", "6.022", "02214", "abc"})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret << "\n" << trace;
}
