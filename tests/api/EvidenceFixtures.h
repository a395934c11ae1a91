#pragma once
// The files of tests/fixtures/make_verdict_evidence.sh, and a container of
// one of its signed files whose signer carries a time-stamp token.
#include <gtest/gtest.h>

#include <string>

#include "ApiFixtures.h"
#include "container/QvtReadIO.h"
#include "container/VXBCreator.h"

// The fixture's files made in the work directory's folder NAME (their
// times are the clock's at the run); the folder.
inline std::string makeVerdictEvidence(const std::string& name) {
  std::string made = apiWorkDir() + "/" + name;
  EXPECT_EQ(run("bash '" + std::string(QV_SOURCE_DIR) + "/tests/fixtures/make_verdict_evidence.sh' '" + made + "' > '" +
                made + ".log' 2>&1"),
            0)
      << readText(made + ".log");
  return made;
}

// DIR/NAME.p7m's signed file and signer with DIR/TOKEN.tst as its time
// stamp, written as DIR/TOKEN.qvt; empty when it cannot be made.
inline std::string stampedContainer(const std::string& dir, const std::string& name, const std::string& token) {
  QvtReadIO reader(nullptr, nullptr);
  reader.setFileName(dir + "/" + name + ".p7m");
  EXPECT_TRUE(reader.read()) << name;
  RefPtr<QvtData> item;
  reader.items.getData(0, item);
  EXPECT_TRUE(item && item->getCertItem(0) != nullptr) << name;
  if (!item || item->getCertItem(0) == nullptr) return std::string();
  item->getCertItem(0)->timestampData = readFixtureFile(dir + "/" + token + ".tst");
  VXBCreator creator;
  EXPECT_TRUE(creator.save(SecureString(), {}, *item, true)) << name;
  ByteVec der;
  EXPECT_TRUE(creator.getData(der)) << name;
  std::string out = dir + "/" + token + ".qvt";
  writeText(out, std::string(der.begin(), der.end()));
  return out;
}
