// The C interface against careless callers: a NULL context gives the
// failure value everywhere, and the signer calls write no more than the
// capacity the caller gives.
#include <gtest/gtest.h>

#include <functional>

#include "ApiFixtures.h"
#include "certstore/X509Manager.h"


// Checks the return conventions of the C interface from two sides: a table of calls that all pass
// a null context, and signer queries against buffers with guard bytes behind them. A size argument
// works in both directions, bringing the capacity in and taking the needed or written length back,
// so it is set again before each call. The signer queries rely on the root certificate being added
// first and on the same context having verified the signed letter.
TEST(BufferProtocol, NullContextGivesTheFailureValue) {
  char text[16];
  int size = sizeof text;
  unsigned char der[16];
  const int sizes[1] = {1};
  const unsigned char* certs[1] = {der};
  int result = 7;
  const char* in = "/no/such/in.txt";
  const char* out = "/no/such/out.p7m";
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"Sign", [&] { return QuorvantAPISign(nullptr, in, out, "p7m", 0); }},
      {"SignExpl", [&] { return QuorvantAPISignExpl(nullptr, in, out, "p7m", 0, 1, 0); }},
      {"SignAndEncrypt", [&] { return QuorvantAPISignAndEncrypt(nullptr, in, out, "p7m", 0, 1, sizes, certs); }},
      {"SignAndEncryptExpl",
       [&] { return QuorvantAPISignAndEncryptExpl(nullptr, in, out, "p7m", 0, 1, sizes, certs, 1, 0); }},
      {"Encrypt", [&] { return QuorvantAPIEncrypt(nullptr, in, out, 0); }},
      {"EncryptAsymetric", [&] { return QuorvantAPIEncryptAsymetric(nullptr, in, out, 0, 1, sizes, certs); }},
      {"EncryptSymetric", [&] { return QuorvantAPIEncryptSymetric(nullptr, in, out, 0, "secret"); }},
      {"Verify", [&] { return QuorvantAPIVerify(nullptr, in, 0); }},
      {"VerifyDocumentation", [&] { return QuorvantAPIVerifyDocumentation(nullptr, in, 0, "/tmp", &result); }},
      {"Export", [&] { return QuorvantAPIExport(nullptr, in, out); }},
      {"BatchSignAddFile", [&] { return QuorvantAPIBatchSignAddFile(nullptr, in, out, "p7m"); }},
      {"BatchSignAddFileExpl", [&] { return QuorvantAPIBatchSignAddFileExpl(nullptr, in, out, "p7m", 1, 0); }},
      {"BatchSign", [&] { return QuorvantAPIBatchSign(nullptr); }},
      {"BatchSignFileCount", [&] { return QuorvantAPIBatchSignFileCount(nullptr); }},
      {"BatchSignFileName", [&] { return QuorvantAPIBatchSignFileName(nullptr, 0, text, &size); }},
      {"FileStatus", [&] { return QuorvantAPIFileStatus(nullptr, 0); }},
      {"FileStatusMsg", [&] { return QuorvantAPIFileStatusMsg(nullptr, 0, text, &size); }},
      {"GetErrorMsg", [&] { return QuorvantAPIGetErrorMsg(nullptr, text, &size); }},
      {"GetSignerCount", [&] { return QuorvantAPIGetSignerCount(nullptr, in); }},
      {"GetSignerCert", [&] { return QuorvantAPIGetSignerCert(nullptr, in, 0, der, &result); }},
      {"GetSignerTime", [&] { return QuorvantAPIGetSignerTime(nullptr, in, 0, text, &size); }},
      {"GetSignerCertName", [&] { return QuorvantAPIGetSignerCertName(nullptr, in, 0, text, &size); }},
      {"ExportSignerCert", [&] { return QuorvantAPIExportSignerCert(nullptr, in, 0, out); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambdas capture size and result by reference, so a value written by one call would
    // become the input of the next without this reset.
    size = sizeof text;
    result = 7;
    // The count and status calls are held to -1 as well, so a null context cannot be mistaken for
    // an empty queue, which counts 0.
    EXPECT_EQ(c.call(), -1);
  }
  // The certificate call's result variable says so too.
  result = 7;
  EXPECT_EQ(QuorvantAPIGetSignerCert(nullptr, in, 0, nullptr, &result), -1);
  EXPECT_EQ(result, -1);
  // Freeing and resetting are the exceptions to the table above: with nothing to release or clear
  // they report success.
  EXPECT_EQ(QuorvantAPIFreeContext(nullptr), 0);
  EXPECT_EQ(QuorvantAPIResetContext(nullptr), 0);
}

TEST(BufferProtocol, SignerCallsWriteNoMoreThanTheCapacity) {
  X509Manager::getInstance()->addCertFiles({apiFixture("root.cer")},
                                           std::filesystem::path(apiFixture("root.cer")).parent_path());
  std::string file = opensslSignedLetter("bp_letter.txt");
  // The empty second argument gives an installation without a main application; verification and
  // the signer queries have to work without starting one.
  ApiContext ctx(installationWith("bp_app", ""));
  ASSERT_EQ(QuorvantAPIVerify(ctx, file.c_str(), 0), 0) << ctx.errorMsg();

  // The certificate: a 10-byte buffer is too small; nothing is written and
  // the needed size comes back.
  ByteVec signerDer = readFixtureFile(apiFixture("signer.cer"));
  const int n = static_cast<int>(signerDer.size());
  // Eight bytes more than the certificate needs, all preset, so a write past the stated capacity
  // shows up as a changed byte.
  std::vector<unsigned char> buffer(static_cast<size_t>(n) + 8, 0xAA);
  int capacity = 10;
  EXPECT_EQ(QuorvantAPIGetSignerCert(ctx, file.c_str(), 0, buffer.data(), &capacity), -1);
  EXPECT_EQ(capacity, n);
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAA), static_cast<long>(buffer.size()));
  capacity = n;
  EXPECT_EQ(QuorvantAPIGetSignerCert(ctx, file.c_str(), 0, buffer.data(), &capacity), 0);
  EXPECT_EQ(capacity, n);
  EXPECT_EQ(ByteVec(buffer.begin(), buffer.begin() + n), signerDer);
  EXPECT_EQ(buffer[static_cast<size_t>(n)], 0xAA);
  int unknown = 100;
  // An index past the last signer still returns 0. Only the -1 in the size tells the caller that
  // there is no certificate, so checking the return value alone is not enough.
  EXPECT_EQ(QuorvantAPIGetSignerCert(ctx, file.c_str(), 5, buffer.data(), &unknown), 0);
  EXPECT_EQ(unknown, -1);

  // Name and time: capacity too small, exactly the length, one more.
  for (bool time : {false, true}) {
    SCOPED_TRACE(time ? "time" : "name");
    auto get = [&](char* out, int* size) {
      return time ? QuorvantAPIGetSignerTime(ctx, file.c_str(), 0, out, size)
                  : QuorvantAPIGetSignerCertName(ctx, file.c_str(), 0, out, size);
    };
    // Capacity 0 with a null buffer is the length query: it fails, but leaves the needed length in
    // size.
    int size = 0;
    EXPECT_EQ(get(nullptr, &size), -1);
    const int length = size;
    ASSERT_GT(length, 1);
    std::string text(static_cast<size_t>(length) + 4, 'x');
    // For the name "Erika Mustermann" the length is 16: capacity 15 fails and leaves the text
    // alone, 16 fits without a terminator, and 20 also gets a zero at index 16.
    size = length - 1;
    EXPECT_EQ(get(text.data(), &size), -1);
    EXPECT_EQ(size, length);
    EXPECT_EQ(text, std::string(static_cast<size_t>(length) + 4, 'x'));
    size = length;
    EXPECT_EQ(get(text.data(), &size), 0);
    EXPECT_EQ(size, length);
    EXPECT_EQ(text[static_cast<size_t>(length)], 'x');  // no room for a terminator
    size = length + 4;
    EXPECT_EQ(get(text.data(), &size), 0);
    EXPECT_EQ(size, length);
    EXPECT_EQ(text[static_cast<size_t>(length)], '\0');
    EXPECT_EQ(std::string(text.c_str()), time ? signerText(ctx, file, 0, true) : "Erika Mustermann");
  }
}
