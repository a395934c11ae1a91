// The LDAP button's logic takes the deadline of its settings ("Deadline" of
// ParamLdap) for every look-up it runs, against the slow directory of
// tests/net/hostile_peers.py.
#include <gtest/gtest.h>

#include <chrono>

#include "DialogLogicStandIn.h"
#include "certstore/StoreConnection.h"
#include "gui/dialogs/LdapLogic.h"
#include "messages/DlgMsgMap.h"
#include "messages/MsgTextData.h"
#include "net/LDAPInterface.h"
#include "net/NetPeers.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

TEST(LdapDeadline, EveryLookUpOfTheButtonHasTheDeadlineOfTheSettings) {
  initMsgMaps(kCatalogEnglish);
  // The default stays long: each of the three searches and the CRL fetch
  // would take it whole without the setting.
  const int defaultSeconds = LDAPLookup::timeLimitSeconds().exchange(10);
  RecordingGui gui;
  StandInLogic logic;
  logic.gui = &gui;
  logic.ldap.disable = false;
  logic.ldap.connectToDefault = true;
  logic.ldap.serverName = "127.0.0.1";
  logic.ldap.serverPort = peers().port("ldap_slow");
  logic.ldap.deadlineSeconds = 1;
  X509Certificate examined;  // no distribution point: the configured server
  ASSERT_TRUE(examined.init(peers().fixture("self.der"), false) && examined.valid);

  LdapLogic ldap(&logic);
  auto start = Clock::now();
  ldap.proofLdap(examined);
  long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  LDAPLookup::timeLimitSeconds() = defaultSeconds;
  std::printf("LDAP button against a slow directory, Deadline 1 s: %ld ms\n", ms);
  EXPECT_GE(ms, 900);
  EXPECT_LT(ms, 8000) << "a look-up took the default time limit";
  ASSERT_EQ(gui.ldapShown.size(), 1u);
  EXPECT_FALSE(gui.ldapShown[0].success);
  EXPECT_TRUE(ldap.crls.empty());
}

namespace {
const bool gStore = (connectCertStore(), true);
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({}, "../net/hostile_peers.py"));
}  // namespace
