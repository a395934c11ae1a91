// Through the real stand-in main application: sign with the software
// certificate, verify inside the library, compare with openssl; encrypt for
// recipients and decrypt with openssl; wrong PIN; verification on threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"

namespace {

// Fills the process-wide certificate manager, which the in-process verification relies on. The
// root behind stranger.p12 is not added here, and the untrusted case below depends on that.
void trustTestRoot() {
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")}, std::filesystem::path(apiFixture("root.cer")).parent_path());
}

// The signingTime value as openssl lists it.
std::string opensslSigningTime(const std::string& file) {
  std::string listing = file + ".asn1";
  // The listing is written beside the examined file, so the file must lie in a writable folder.
  // asn1Line uses the same listing name and overwrites it.
  run("openssl asn1parse -inform DER -in '" + file + "' > '" + listing + "'");
  std::string text = readText(listing);
  // The search starts at the attribute's name because the certificates come earlier in the signed
  // data and their validity dates can be UTCTIME values too. Only the first UTCTIME after the name
  // belongs to the signature.
  size_t at = text.find(":signingTime");
  if (at == std::string::npos) return "";
  size_t value = text.find("UTCTIME", at);
  size_t colon = text.find(':', value);
  size_t end = text.find('\n', colon);
  // Takes what lies strictly between the colon and the line end: with the colon at 50 and the line
  // break at 64 that is 64 - 50 - 1 = 13 characters, the length of YYMMDDhhmmssZ.
  return text.substr(colon + 1, end - colon - 1);
}

// Both paths are kept because a detached signature can only be checked by openssl together with
// its input.
struct SignedFile {
  std::string input;
  std::string output;
};

// Signs a copy of letter.txt with the given installation. An empty format leaves the choice to the
// installation's settings; the caller then names the ending itself: "box11" with ending "qvt"
// becomes box11.txt.qvt. A failed signing is recorded but does not stop the caller, which still
// gets both paths.
SignedFile signLetter(const std::string& app, const std::string& name, const char* format,
                      const std::string& ending = "") {
  SignedFile f;
  f.input = workFile(name + ".txt", readText(apiFixture("letter.txt")));
  f.output = f.input + "." + (ending.empty() ? std::string(format) : ending);
  // Without this, a file left by an earlier run could pass for the output of this signing.
  std::filesystem::remove(f.output);
  ApiContext ctx(app);
  EXPECT_EQ(QuorvantAPISign(ctx, f.input.c_str(), f.output.c_str(), format, 0), 0) << ctx.errorMsg();
  return f;
}

// The first line of asn1parse's listing that holds what (e.g.
// "l= 256 prim: OCTET STRING"); empty when there is none.
std::string asn1Line(const std::string& file, const std::string& what) {
  std::string listing = file + ".asn1";
  run("openssl asn1parse -inform DER -in '" + file + "' > '" + listing + "'");
  std::istringstream lines(readText(listing));
  std::string line;
  while (std::getline(lines, line))
    if (line.find(what) != std::string::npos) return line;
  return "";
}

// The offset of that element's first content byte; -1 without one.
long asn1Offset(const std::string& file, const std::string& what) {
  std::string line = asn1Line(file, what);
  if (line.empty()) return -1;
  // A listing line starts like "  123:d=5  hl=4 l= 256 prim: OCTET STRING". The element starts at
  // 123 and its header takes 4 bytes, so the content starts at 127. stol skips the leading blanks
  // and stops at the first character that is no digit.
  return std::stol(line.substr(0, line.find(':'))) + std::stol(line.substr(line.find("hl=") + 3));
}

// The value text of that element.
std::string asn1Value(const std::string& file, const std::string& what) {
  std::string line = asn1Line(file, what);
  // The search begins behind the matched text, since the offset and "prim" are followed by colons
  // of their own. With no matching line, find gives npos and the sum wraps to a small number; the
  // search in the empty line then fails as well and the result is empty.
  size_t colon = line.find(':', line.find(what) + what.size());
  return colon == std::string::npos ? "" : line.substr(colon + 1);
}

// Gives each test an installation that signs with signer.p12 and a library that trusts its root.
// Tests that need another certificate or format build a further installation of their own.
class QuorvantEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set anew before each test because the wrong PIN test changes the environment of the whole
    // process.
    setenv("QUORVANT_PIN", "1234", 1);
    app = mainInstallation("app", apiFixture("signer.p12"));
    trustTestRoot();
  }
  std::string app;
};

}  // namespace

TEST_F(QuorvantEndToEnd, SignThenVerifyAsOpensslSees) {
  ByteVec signerDer = readFixtureFile(apiFixture("signer.cer"));
  for (const char* format : {"p7m", "p7s", "pk7"}) {
    SCOPED_TRACE(format);
    SignedFile f = signLetter(app, std::string("letter_") + format, format);
    ASSERT_TRUE(std::filesystem::exists(f.output));
    // For p7s the signature file does not carry the letter, so openssl has to be told where it is.
    // The library gets only the signature's path; the letter lies beside it under the same name
    // without ".p7s".
    std::string detached = std::string(format) == "p7s" ? " -content '" + f.input + "'" : "";
    EXPECT_EQ(run("openssl cms -verify -binary -inform DER -CAfile '" + apiFixture("root.pem") + "' -in '" + f.output +
                  "'" + detached + " -out /dev/null 2>/dev/null"),
              0);
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, f.output.c_str(), 0), 0) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 0);
    EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, f.output.c_str()), 1);
    EXPECT_EQ(signerText(ctx, f.output, 0, false), "Erika Mustermann");
    EXPECT_EQ(signerText(ctx, f.output, 0, true), opensslSigningTime(f.output));
    EXPECT_EQ(signerCert(ctx, f.output, 0), signerDer);
    char name[64];
    int nameSize = sizeof name;
    // Signer indexes start at 0, so index 1 is the first one out of range for a file with a single
    // signer.
    EXPECT_EQ(QuorvantAPIGetSignerCertName(ctx, f.output.c_str(), 1, name, &nameSize), -1);
    // After a verification the signer calls answer for the verified file.
    EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, "/another/file.p7m"), 1);
    std::string exported = apiWorkDir() + "/signer_" + format + ".cer";
    EXPECT_EQ(QuorvantAPIExportSignerCert(ctx, f.output.c_str(), 0, exported.c_str()), 0);
    EXPECT_EQ(readFixtureFile(exported), signerDer);
  }
}

TEST_F(QuorvantEndToEnd, WhatDoesNotVerifyIsNeverValid) {
  SignedFile f = signLetter(app, "flip", "p7m");
  ByteVec bytes = readFixtureFile(f.output);
  std::string letter = readText(apiFixture("letter.txt"));
  // A p7m carries the letter in the clear, so its bytes can be found in the file. Changing one bit
  // inside them leaves the structure and its lengths intact: the file still opens, and only the
  // digest comparison can fail.
  auto at = std::search(bytes.begin(), bytes.end(), letter.begin(), letter.end());
  ASSERT_NE(at, bytes.end());
  *(at + 5) ^= 0x01;
  std::string flipped = apiWorkDir() + "/flipped.p7m";
  writeText(flipped, std::string(bytes.begin(), bytes.end()));

  std::string strangerApp = mainInstallation("stranger", apiFixture("stranger.p12"));
  SignedFile untrusted = signLetter(strangerApp, "untrusted", "p7m");
  std::string plain = workFile("plain.txt", "not signed\n");
  std::string container = workFile("box.qvt", "not a container\n");
  // 0x30 0x03 opens a sequence of 3 content bytes, so 2 + 3 = 5 bytes are announced, but only 4
  // are there. The expected reason below quotes these numbers.
  std::string garbage = workFile("garbage.p7m", "\x30\x03\x02\x01");
  struct Case {
    std::string file;
    std::string message;  // the generic text
    std::string why;      // the reason after it
    int status;
  };
  // Status 5 stands for files that were read but did not verify, 3 for files that could not be
  // opened as what they claim to be.
  const Case cases[] = {
      {flipped, "Verify file error.", "document: the document digest does not match", 5},
      {untrusted.output, "Verify file error.", "path: NOT valid: The root certificate is not a trusted anchor: Stranger",
       5},
      {plain, "Verify file error.", "the file holds no signature", 5},
      // A file that cannot be opened says why.
      {container, "Open file error.", "the file \"" + container + "\" is not a container that can be read", 3},
      {garbage, "Open file error.", "ends after 4 of the 5 bytes its structure announces (cut short)", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPIVerify(ctx, c.file.c_str(), 0), -1);
    std::string message = ctx.errorMsg();
    // The generic text ends at the first blank followed by a line break, and the reasons come
    // after it. Comparing the two parts separately keeps the generic text exact while the reason
    // may stand anywhere in the message.
    EXPECT_EQ(message.substr(0, message.find(" \n")), c.message) << message;
    if (c.why.empty())
      EXPECT_EQ(message, c.message);
    else
      EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), c.status);
  }
}

TEST_F(QuorvantEndToEnd, WrongPinAndUnwritableFormats) {
  std::string in = workFile("pin.txt");
  struct Case {
    const char* pin;
    const char* format;
    std::string output;
    int status;
    std::string after;
  };
  const Case cases[] = {
      {"0000", "p7m", in + ".p7m", 15, " error. Wrong pin."},
      {"1234", "pdfs", apiWorkDir() + "/pin.pdf", 11, " error. Signformat dismatch."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // The PIN reaches the signing through the environment, so it has to be set before the call.
    // The second case uses the right PIN, so that its failure comes from asking for a PDF
    // signature on a text file.
    setenv("QUORVANT_PIN", c.pin, 1);
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPISign(ctx, in.c_str(), c.output.c_str(), c.format, 0), -1);
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), c.status);
    EXPECT_EQ(ctx.statusMsg(0), "Sign file \"" + in + "\"" + c.after);
    EXPECT_EQ(ctx.errorMsg(), "Sign file error.");
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
}

TEST_F(QuorvantEndToEnd, EncryptForTwoRecipientsOpensslDecrypts) {
  std::string in = workFile("secret.txt", readText(apiFixture("letter.txt")));
  std::string out = apiWorkDir() + "/secret.p7m";
  ByteVec a = readFixtureFile(apiFixture("rcptA.cer"));
  ByteVec b = readFixtureFile(apiFixture("rcptB.cer"));
  // The certificates are handed over as raw pointers with their lengths in a parallel array. Entry
  // i of both must belong together, and the vectors must live until the call returns.
  const unsigned char* certs[] = {a.data(), b.data()};
  int sizes[] = {static_cast<int>(a.size()), static_cast<int>(b.size())};
  ApiContext ctx(app);
  ASSERT_EQ(QuorvantAPIEncryptAsymetric(ctx, in.c_str(), out.c_str(), 0, 2, sizes, certs), 0) << ctx.errorMsg();
  for (const char* who : {"rcptA", "rcptB"}) {
    SCOPED_TRACE(who);
    std::string plain = apiWorkDir() + "/" + who + ".out";
    // Each recipient opens the same output with his own key alone. The default provider has to be
    // named as well, because openssl no longer loads it by itself once another provider is given.
    ASSERT_EQ(run("openssl cms -decrypt -inform DER -binary -provider legacy -provider default -in '" + out + "' -recip '" + apiFixture(std::string(who) + ".pem") +
                  "' -inkey '" + apiFixture(std::string(who) + ".key") + "' -out '" + plain + "' 2>/dev/null"),
              0);
    EXPECT_EQ(readText(plain), readText(apiFixture("letter.txt")));
  }
}

TEST_F(QuorvantEndToEnd, ExportWritesTheSignedContent) {
  SignedFile f = signLetter(app, "export", "p7m");
  std::string out = apiWorkDir() + "/exported.txt";
  ApiContext ctx(app);
  ASSERT_EQ(QuorvantAPIExport(ctx, f.output.c_str(), out.c_str()), 0) << ctx.errorMsg();
  EXPECT_EQ(readText(out), readText(apiFixture("letter.txt")));
}

TEST_F(QuorvantEndToEnd, EightThreadsVerifyAsOneAfterTheOther) {
  std::vector<std::string> files;
  // Even numbers give a p7m with the letter inside, odd ones a detached p7s, so both ways of
  // reading the content run side by side.
  for (int i = 0; i < 4; ++i) files.push_back(signLetter(app, "t" + std::to_string(i), i % 2 ? "p7s" : "p7m").output);
  files.push_back(workFile("t_plain.txt"));
  files.push_back(workFile("t_garbage.p7m", "\x30\x80"));
  SignedFile flip = signLetter(app, "t_flip", "p7m");
  ByteVec bytes = readFixtureFile(flip.output);
  // Where this byte falls, in the letter or in the structure, does not matter: the test only asks
  // that both passes judge the file alike.
  bytes[bytes.size() / 3] ^= 0x40;
  writeText(flip.output, std::string(bytes.begin(), bytes.end()));
  files.push_back(flip.output);
  // The first file is listed twice so that two threads work on the same path.
  files.push_back(files[0]);
  // A container and a signed PDF among them.
  std::string qvtApp = mainInstallation("t_qvt", apiFixture("signer.p12"), 11);
  files.push_back(signLetter(qvtApp, "t_box", "", "qvt").output);
  std::string pdf = workFile("t_letter.pdf", readText(apiFixture("letter.pdf")));
  std::string signedPdf = apiWorkDir() + "/t_letter_signed.pdf";
  {
    ApiContext ctx(app);
    EXPECT_EQ(QuorvantAPISign(ctx, pdf.c_str(), signedPdf.c_str(), "pdfs", 0), 0) << ctx.errorMsg();
  }
  files.push_back(signedPdf);
  // Each call opens its own context, so the threads share none. The result joins return code, file
  // status, signer count and message, for example "0/0/1/" for a valid file with one signer.
  auto verdict = [&](const std::string& file) {
    ApiContext ctx(app);
    int rc = QuorvantAPIVerify(ctx, file.c_str(), 0);
    return std::to_string(rc) + "/" + std::to_string(QuorvantAPIFileStatus(ctx, 0)) + "/" +
           std::to_string(QuorvantAPIGetSignerCount(ctx, file.c_str())) + "/" + ctx.errorMsg();
  };
  std::vector<std::string> sequential;
  for (const std::string& f : files) sequential.push_back(verdict(f));
  // Sized before the threads start: each one writes only its own element, and the vector never
  // reallocates under them.
  std::vector<std::string> parallel(files.size());
  std::vector<std::thread> threads;
  // The index is captured by value, since the loop changes it while earlier threads may still be
  // running.
  for (size_t i = 0; i < files.size(); ++i) threads.emplace_back([&, i] { parallel[i] = verdict(files[i]); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(parallel, sequential);
  // Equal results alone would also hold if every file failed in both passes. These checks pin the
  // first p7m, the container and the signed PDF, the last two entries, as valid.
  EXPECT_EQ(sequential[0].substr(0, 4), "0/0/");
  EXPECT_EQ(sequential[sequential.size() - 2].substr(0, 6), "0/0/1/");
  EXPECT_EQ(sequential.back().substr(0, 6), "0/0/1/");
}

// The creator keeps octet strings of 4096 bytes and more outside its tree: a
// container of such an item was once written as its headers alone, and the
// signing reported success.
TEST_F(QuorvantEndToEnd, ContainerOfALargeItemHoldsTheWholeItem) {
  std::string content;
  // The numbered lines differ from each other, and 70000 bytes lie well above the 4096 byte limit.
  for (int i = 0; content.size() < 70000; ++i) content += "line " + std::to_string(i) + " of a long letter\n";
  for (int code : {11, 10}) {
    SCOPED_TRACE(code);
    std::string qvtApp = mainInstallation("qvt_large" + std::to_string(code), apiFixture("signer.p12"), code);
    std::string input = workFile("large" + std::to_string(code) + ".txt", content);
    std::string output = input + ".qvt";
    std::filesystem::remove(output);
    {
      ApiContext ctx(qvtApp);
      ASSERT_EQ(QuorvantAPISign(ctx, input.c_str(), output.c_str(), "", 0), 0) << ctx.errorMsg();
    }
    // A container made of headers alone is smaller than its item, so the size shows the loss even
    // before the verification.
    EXPECT_GT(std::filesystem::file_size(output), content.size());
    ApiContext ctx(qvtApp);
    EXPECT_EQ(QuorvantAPIVerify(ctx, output.c_str(), 0), 0) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 0);
    EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, output.c_str()), 1);
  }
}

TEST_F(QuorvantEndToEnd, ContainerSignedByTheMainApplicationVerifies) {
  ByteVec signerDer = readFixtureFile(apiFixture("signer.cer"));
  // Without a format of its own the file takes the settings object's.
  for (int code : {11, 10}) {
    SCOPED_TRACE(code);
    std::string qvtApp = mainInstallation("qvt" + std::to_string(code), apiFixture("signer.p12"), code);
    SignedFile f = signLetter(qvtApp, "box" + std::to_string(code), "", "qvt");
    ASSERT_TRUE(std::filesystem::exists(f.output));
    ApiContext ctx(qvtApp);
    EXPECT_EQ(QuorvantAPIVerify(ctx, f.output.c_str(), 0), 0) << ctx.errorMsg();
    EXPECT_EQ(QuorvantAPIFileStatus(ctx, 0), 0);
    EXPECT_EQ(QuorvantAPIGetSignerCount(ctx, f.output.c_str()), 1);
    EXPECT_EQ(signerText(ctx, f.output, 0, false), "Erika Mustermann");
    // The signing time the container keeps with the signature.
    std::string stored = asn1Value(f.output, "l=  13 prim: IA5STRING");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(signerText(ctx, f.output, 0, true), stored);
    EXPECT_EQ(signerCert(ctx, f.output, 0), signerDer);

    // One changed byte of the signature: read, but never valid.
    ByteVec bytes = readFixtureFile(f.output);
    // The first octet string of 256 bytes is taken as the signature value. Changing its eighth
    // byte touches no tag or length, so the container can still be read and its signer counted.
    long at = asn1Offset(f.output, "l= 256 prim: OCTET STRING");
    ASSERT_GT(at, 0);
    bytes[static_cast<size_t>(at) + 7] ^= 0x01;
    std::string changed = apiWorkDir() + "/changed" + std::to_string(code) + ".qvt";
    writeText(changed, std::string(bytes.begin(), bytes.end()));
    ApiContext again(qvtApp);
    EXPECT_EQ(QuorvantAPIVerify(again, changed.c_str(), 0), -1);
    // rfind with position 0 only matches at the start, so the message must begin with this text.
    EXPECT_EQ(again.errorMsg().rfind("Verify file error. \nsigner 1: Erika Mustermann\n", 0), 0u) << again.errorMsg();
    EXPECT_NE(again.errorMsg().find("document: the signature does not verify"), std::string::npos)
        << again.errorMsg();
    EXPECT_EQ(QuorvantAPIFileStatus(again, 0), 5);
    EXPECT_EQ(QuorvantAPIGetSignerCount(again, changed.c_str()), 1);

    // Cut short: no container any more.
    std::string cut = apiWorkDir() + "/cut" + std::to_string(code) + ".qvt";
    // Half of the already changed bytes are written. The expected answer is still the open error
    // and not the verify error, because the missing end is noticed before any signature is
    // checked.
    writeText(cut, std::string(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
    ApiContext third(qvtApp);
    EXPECT_EQ(QuorvantAPIVerify(third, cut.c_str(), 0), -1);
    EXPECT_EQ(third.errorMsg().rfind("Open file error. \n", 0), 0u) << third.errorMsg();
    EXPECT_NE(third.errorMsg().find("\"" + cut + "\" ends after"), std::string::npos) << third.errorMsg();
    EXPECT_EQ(QuorvantAPIFileStatus(third, 0), 3);
  }
}

TEST_F(QuorvantEndToEnd, EncryptWithAPasswordOpensslDecrypts) {
  std::string in = workFile("pw_secret.txt", readText(apiFixture("letter.txt")));
  std::string out = apiWorkDir() + "/pw_secret.p7m";
  // The signing PIN of the environment is never taken as the password.
  {
    ApiContext ctx(app);
    // SetUp has put the PIN 1234 into the environment, so an empty password would have something
    // to fall back on. The call must fail instead; further down, 1234 must not open the encrypted
    // file either.
    EXPECT_EQ(QuorvantAPIEncryptSymetric(ctx, in.c_str(), out.c_str(), 0, ""), -1);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  ApiContext ctx(app);
  ASSERT_EQ(QuorvantAPIEncryptSymetric(ctx, in.c_str(), out.c_str(), 0, "s3cr3t pass"), 0) << ctx.errorMsg();
  std::string plain = apiWorkDir() + "/pw_secret.out";
  ASSERT_EQ(run("openssl cms -decrypt -inform DER -binary -in '" + out + "' -pwri_password 's3cr3t pass' -out '" +
                plain + "' 2>/dev/null"),
            0);
  EXPECT_EQ(readText(plain), readText(apiFixture("letter.txt")));
  EXPECT_NE(run("openssl cms -decrypt -inform DER -binary -in '" + out + "' -pwri_password 1234 -out '" + plain +
                "' 2>/dev/null"),
            0);
  // Not in the clear anywhere in the file.
  EXPECT_EQ(readText(out).find("this letter is signed"), std::string::npos);
}

TEST_F(QuorvantEndToEnd, SignAndEncryptReportsTheHashThenTheCipher) {
  // More than one cipher piece (4 MB) long.
  std::string in = apiWorkDir() + "/se_big.bin";
  // 20,000,000 bytes over pieces of 4,194,304 bytes make about 4.8, so five pieces.
  ASSERT_EQ(run("head -c 20000000 /dev/urandom > '" + in + "'"), 0);
  std::string out = apiWorkDir() + "/se_big.p7m";
  ByteVec a = readFixtureFile(apiFixture("rcptA.cer"));
  const unsigned char* certs[] = {a.data()};
  int sizes[] = {static_cast<int>(a.size())};
  // The main application writes its percents to the descriptor it inherits.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string seen;
  // A pipe holds only a limited amount, so it is drained while the job runs; otherwise the writer
  // could block. The loop ends when read returns 0, which needs every write end closed.
  std::thread reader([&] {
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
  });
  setenv("QUORVANT_PROGRESS_FD", std::to_string(fds[1]).c_str(), 1);
  int rc = -1;
  {
    ApiContext ctx(app);
    rc = QuorvantAPISignAndEncrypt(ctx, in.c_str(), out.c_str(), "p7m", 0, 1, sizes, certs);
    // Only recorded here: an ASSERT would leave the test with the reader thread still joinable,
    // which ends the whole process. The fatal check follows after the join.
    EXPECT_EQ(rc, 0) << ctx.errorMsg();
  }
  unsetenv("QUORVANT_PROGRESS_FD");
  // This must come before the join. While this process holds the write end open the reader sees no
  // end of the data, and the join would wait forever.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  ASSERT_EQ(rc, 0);
  std::vector<int> percents;
  std::istringstream lines(seen);
  for (std::string line; std::getline(lines, line);) percents.push_back(std::stoi(line));
  ASSERT_FALSE(percents.empty());
  // Equal neighbours are allowed, only a step back fails.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << seen;
  EXPECT_EQ(percents.back(), 100) << seen;
  // The hash ends at half way; each of the cipher's five pieces reports after it.
  EXPECT_NE(std::find(percents.begin(), percents.end(), 50), percents.end()) << seen;
  EXPECT_GE(std::count_if(percents.begin(), percents.end(), [](int p) { return p > 50; }), 5) << seen;
  // openssl decrypts it (RC2: the legacy provider) to the signed data of the input.
  std::string inner = apiWorkDir() + "/se_big.inner.p7m", content = apiWorkDir() + "/se_big.out";
  // The file has two layers. Decrypting gives a complete signed p7m, which the next command
  // verifies and unpacks, and the final cmp compares the result with the random input byte for
  // byte.
  ASSERT_EQ(run("openssl cms -decrypt -inform DER -binary -provider legacy -provider default -in '" + out + "' -recip '" +
                apiFixture("rcptA.pem") + "' -inkey '" + apiFixture("rcptA.key") + "' -out '" + inner + "'"),
            0);
  ASSERT_EQ(run("openssl cms -verify -inform DER -binary -CAfile '" + apiFixture("root.pem") + "' -in '" + inner +
                "' -out '" + content + "' 2>/dev/null"),
            0);
  EXPECT_EQ(run("cmp -s '" + in + "' '" + content + "'"), 0);
}
