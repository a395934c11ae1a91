// The UI interface providers: the registered generator, the per-dialog
// holder and what it owns, the withdrawal of a registration, the fixed
// sizes and the observers' walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TraceTestSupport.h"
#include "gui/IdleTCIfc.h"
#include "gui/ProgressState.h"
#include "gui/dialogs/DlgMetrics.h"
#include "gui/dialogs/HandleMfcUIIfcs.h"
#include "gui/dialogs/MUIFixedInterfaces.h"
#include "gui/dialogs/Observable.h"
#include "gui/dialogs/OcspUiIfc.h"

namespace {

// Counts what it makes and what dies.
struct Counts {
  // Both arrays use the same slots: 0 for Install, 1 for Ldap, 2 for Ocsp and 3 for Tc.
  int made[4] = {0, 0, 0, 0};
  int deleted[4] = {0, 0, 0, 0};
};

// The stubs hold a reference to the counts and write to it when they die, so the Counts object
// must outlive them. The answers of their methods play no part in these tests.
struct Install : InstallCertIfc {
  explicit Install(Counts& c) : c(c) {}
  ~Install() override { ++c.deleted[0]; }
  bool installCert(const X509Certificate&) override { return true; }
  Counts& c;
};
struct Ldap : LdapIfc {
  explicit Ldap(Counts& c) : c(c) {}
  ~Ldap() override { ++c.deleted[1]; }
  bool couldProofLdap(const X509Certificate&) override { return true; }
  bool isLdapAvailable(const X509Certificate&) override { return true; }
  void proofLdap(const X509Certificate&) override {}
  bool isCrlAvailable() override { return false; }
  void downloadCrl() override {}
  bool isCrlDownloaded() override { return false; }
  void saveCrl() override {}
  Counts& c;
};
struct Ocsp : OcspUiIfc {
  explicit Ocsp(Counts& c) : c(c) {}
  ~Ocsp() override { ++c.deleted[2]; }
  bool couldProofOcsp(RefPtr<CertEntry>) override { return true; }
  bool enableProofOcsp(RefPtr<CertEntry>) override { return true; }
  void proofOcsp(RefPtr<CertEntry>) override {}
  bool couldSaveOcspResponse() override { return false; }
  void saveOcspResponse() override {}
  bool hasOcspCert() override { return false; }
  void showOcspCert() override {}
  Counts& c;
};
// Made by the generator as slot 3, and also built directly on the stack by the test of the
// borrowed interface, with counts of its own.
struct Tc : IdleTCIfc {
  explicit Tc(Counts& c) : c(c) {}
  ~Tc() override { ++c.deleted[3]; }
  bool couldProofTC(RefPtr<CertEntry>) override { return true; }
  bool enableProofTC(RefPtr<CertEntry>) override { return true; }
  void proofTC(RefPtr<CertEntry>) override {}
  Counts& c;
};

class Generator : public UiGenInstanceIfc {
 public:
  // The slot passed here must match the one that the type's destructor counts, or made and deleted
  // would not pair up.
  InstallCertIfc* newInstanceInstallCertIfc() override { return make<Install>(0); }
  LdapIfc* newInstanceLdapIfc() override { return make<Ldap>(1); }
  OcspUiIfc* newInstanceOcspIfc() override { return make<Ocsp>(2); }
  TCIfc* newInstanceTCIfc() override { return make<Tc>(3); }
  Counts counts;
  bool giveNull = false;

 private:
  template <class T>
  T* make(int slot) {
    // Returning before the count means that made holds real objects only; a null answer leaves no
    // mark.
    if (giveNull) return nullptr;
    ++counts.made[slot];
    // The new object belongs to whoever asked for it; the generator keeps no pointer.
    return new T(counts);
  }
};

// Registers the generator for the test and withdraws it afterwards.
struct Registered {
  explicit Registered(UiGenInstanceIfc* g) : scope(g) {}
  ScopedGenInstance scope;
};

}  // namespace

TEST(HandleMfcUIIfcs, EachInterfaceIsMadeOnceAndDeletedOnce) {
  Generator gen;
  {
    Registered reg(&gen);
    // On the heap so that it can be deleted while the generator is still registered. The deletions
    // are counted after both have gone.
    auto* holder = new HandleMfcUIIfcs;
    LdapIfc* first = holder->getLdapIfc();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(holder->getLdapIfc(), first);
    EXPECT_NE(holder->getInstallCertIfc(), nullptr);
    EXPECT_EQ(holder->getOcspIfc(), holder->getOcspIfc());
    EXPECT_EQ(holder->getTCIfc(), holder->getTCIfc());
    // Three of the getters were called twice by now, yet each slot was made once, so the holder
    // keeps what it got.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gen.counts.made[i], 1) << i;
    delete holder;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gen.counts.deleted[i], 1) << i;
}

TEST(HandleMfcUIIfcs, ABorrowedTrustCentreInterfaceIsNotDeleted) {
  Generator gen;
  Registered reg(&gen);
  Counts mine;
  // Declared before the holder and so destroyed after it. As a stack object it must never be
  // deleted by the holder.
  Tc borrowed(mine);
  {
    HandleMfcUIIfcs holder;
    ASSERT_NE(holder.getTCIfc(), nullptr);
    EXPECT_EQ(gen.counts.made[3], 1);
    holder.setTCIfc(&borrowed);  // the generated one dies now
    EXPECT_EQ(gen.counts.deleted[3], 1);
    holder.setTCIfc(nullptr);  // changes nothing
    EXPECT_EQ(holder.getTCIfc(), &borrowed);
    holder.setTCIfc(&borrowed);  // the same again: still alive
  }
  // Checked after the holder's end but before borrowed leaves scope, since its own destructor adds
  // one to this count.
  EXPECT_EQ(mine.deleted[3], 0);
  // Still one: after the borrowed interface was set, the getter did not turn to the generator
  // again.
  EXPECT_EQ(gen.counts.made[3], 1);
}

TEST(HandleMfcUIIfcs, WithoutGeneratorEveryGetterTracesTheFallback) {
  // Precondition: a registration left behind by another test would make the getters return objects
  // instead of tracing.
  ASSERT_EQ(MUIFixedInterfaces::getSingleton()->getGenInstance(), nullptr);
  // The capture must exist before the getters run, as the traced lines are read back from it.
  TraceCapture capture("all");
  HandleMfcUIIfcs holder;
  EXPECT_EQ(holder.getInstallCertIfc(), nullptr);
  EXPECT_EQ(holder.getLdapIfc(), nullptr);
  EXPECT_EQ(holder.getOcspIfc(), nullptr);
  EXPECT_EQ(holder.getTCIfc(), nullptr);
  std::string trace = capture.text();
  for (const char* line : {"return MUIFixedInterfaces.getInstallCertIfc",
                           "return MUIFixedInterfaces::getSingleton ()->getLdapIfc ()",
                           "return MUIFixedInterfaces::getSingleton ()->getOcspIfc ()", "return MUIFixedInterfaces ",
                           "TC Ifc 0"})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

// A null answer is not remembered. The second call asks again, gets an object, and made shows 1
// because the null answer was not counted.
TEST(HandleMfcUIIfcs, AGeneratorThatGivesNullIsAskedAgain) {
  Generator gen;
  Registered reg(&gen);
  HandleMfcUIIfcs holder;
  gen.giveNull = true;
  EXPECT_EQ(holder.getLdapIfc(), nullptr);
  gen.giveNull = false;
  EXPECT_NE(holder.getLdapIfc(), nullptr);
  EXPECT_EQ(gen.counts.made[1], 1);
}

TEST(MUIFixedInterfaces, TheRegistrationEndsWithItsRun) {
  MUIFixedInterfaces* fixed = MUIFixedInterfaces::getSingleton();
  // Both generators are declared outside the runs, so they are alive whenever the singleton points
  // to one of them.
  Generator outer, inner;
  {
    ScopedGenInstance run(&outer);
    EXPECT_EQ(fixed->getGenInstance(), &outer);
    {
      // A later run replaced it; the earlier run's end leaves the later one.
      ScopedGenInstance second(&inner);
      EXPECT_EQ(fixed->getGenInstance(), &inner);
    }
    // The end of the second run clears the registration; it does not bring back the outer
    // generator that it had replaced.
    EXPECT_EQ(fixed->getGenInstance(), nullptr);
    // Registered directly, without a scope, so that the outer run ends while another generator is
    // in place.
    fixed->setGenInstance(&inner);
  }
  EXPECT_EQ(fixed->getGenInstance(), &inner);  // not the outer run's to withdraw
  // No scope withdraws this one, and inner is a local: left registered, the singleton would point
  // to a destroyed object after the test.
  fixed->withdrawGenInstance(&inner);
  EXPECT_EQ(fixed->getGenInstance(), nullptr);
  // A holder made after the run no longer reaches the destroyed generator.
  HandleMfcUIIfcs holder;
  EXPECT_EQ(holder.getOcspIfc(), nullptr);
}

TEST(DlgMetrics, SizesAndWidths) {
  DlgMetrics* m = DlgMetrics::getInstance();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->getNarrowButtonSize().width, 8.0);
  EXPECT_EQ(m->getButtonSize().width, 9.0);
  EXPECT_EQ(m->getWideButtonSize().width, 10.0);
  // The three button kinds differ in width but share one height.
  for (ItemSize s : {m->getNarrowButtonSize(), m->getButtonSize(), m->getWideButtonSize()}) EXPECT_EQ(s.height, 1.8);
  EXPECT_EQ(m->getLdapOcspDialogWidth(), 30.0);
  EXPECT_EQ(m->getTrustcenterDialogWidth(), 33.0);
  EXPECT_EQ(m->getCertDialogWidth(), 36.0);
  EXPECT_EQ(m->getVerifyProtDialogWidth(), 31.0);
}

namespace {

// Logs its id on each update and can add one more observer from within that update, which changes
// the list while it is being walked.
class Recorder : public ObserverT {
 public:
  Recorder(std::vector<int>& log, int id, Observable* watched, Recorder* addOnce = nullptr)
      : log_(log), id_(id), watched_(watched), addOnce_(addOnce) {}
  void update(Observable* o) override {
    EXPECT_EQ(o, watched_);
    log_.push_back(id_);
    // The pointer is cleared after use, so a second notification would not add the same observer
    // again.
    if (addOnce_ != nullptr) {
      o->addObserver(addOnce_);
      addOnce_ = nullptr;
    }
  }

 private:
  std::vector<int>& log_;
  int id_;
  Observable* watched_;
  Recorder* addOnce_;
};

}  // namespace

TEST(Observable, ObserversAddedDuringTheWalkAreToldInIt) {
  Observable watched;
  std::vector<int> log;
  watched.notifyObservers();
  EXPECT_TRUE(log.empty());
  // Built first because the first recorder needs its address, but not added here; it joins during
  // the walk.
  Recorder late(log, 3, &watched);
  Recorder first(log, 1, &watched, &late);
  Recorder second(log, 2, &watched);
  watched.addObserver(&first);
  watched.addObserver(&second);
  // The first recorder logs 1 and adds the late one, the second logs 2, and the walk then reaches
  // the newcomer, which logs 3.
  watched.notifyObservers();
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
  // The recorders end before the observable.
  for (Recorder* r : {&first, &second, &late}) watched.removeObserver(r);
}

TEST(MfcUIProgressStateThread, NewInstanceIsAFreshState) {
  MfcUIProgressStateThread prototype;
  prototype.setEscapeAllowed(true);
  std::unique_ptr<ProgressStateIfc> made = prototype.newInstance();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made.get(), &prototype);
  // The prototype allows escape and the new state does not, so newInstance makes a default state
  // and no copy. The cast relies on newInstance returning this same class.
  EXPECT_FALSE(static_cast<MfcUIProgressStateThread*>(made.get())->escapeAllowed());
}
