/*
 * Checks how error objects, plain trace errors and open trace scopes combine into the reports of
 * ErrorManager. Creating an error object inside a scope is enough to register it: later calls find
 * it through ErrorManager, with the scopes it passed on the way out. A context error is stacked on
 * the error before it, whereas a concrete one starts a new chain. Further tests cover exception
 * texts and the switch that decides whether operator errors throw.
 */
#include "core/ErrorInfo.h"

#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "core/Trace.h"
#include "TraceTestSupport.h"

namespace {

// Passes true to the base where the FormlessError objects here pass false. That makes it a
// context: it adds a description on top of an earlier error and does not replace it.
struct ContextError : ErrorInfo {
  ContextError() : ErrorInfo(true, typeid(ContextError)) {}
  UniString describe() const override { return UniString("while reading the settings"); }
};

int innermost() {
  TRACE_SCOPE("innermost");
  // The pointer is not kept, because the constructor registers the object and the tests fetch it
  // again from ErrorManager. The values 7 and "bad length" reappear in the reports checked below.
  new FormlessError(false, "bad length %d", 7);
  return -1;
}
int middle() {
  TRACE_SCOPE("middle");
  return innermost();
}
int outer() {
  TRACE_SCOPE("outer");
  // The context is added after middle() has returned, so it is the newer of the two errors and
  // becomes the root of the chain.
  int rc = middle();
  new ContextError();
  return rc;
}

TEST(ErrorInfo, ConcreteErrorRecordsCallSites) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  TRACE_LINE();
  middle();
  UniString report = ErrorManager::getReport();
  std::string text = report.toString();
  EXPECT_EQ(text.find("bad length 7 at innermost("), 0u) << text;
  EXPECT_NE(text.find(").middle("), std::string::npos) << text;
  EXPECT_NE(text.find(").test("), std::string::npos) << text;
  // One call site for each scope that was open when the error arose: innermost, middle and test.
  EXPECT_EQ(ErrorManager::root()->callSites().size(), 3u);
  EXPECT_FALSE(traceNoError());
}

TEST(ErrorInfo, ContextOverConcrete) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  outer();
  std::string full = ErrorManager::getInternalReport().toString();
  // The full report runs from the newest error to the oldest, with "<=" on a line of its own
  // between them. The call sites follow the concrete error.
  EXPECT_EQ(full.find("while reading the settings\n<=\nbad length 7\nat innermost("), 0u) << full;
  EXPECT_NE(ErrorManager::findErrorByName(typeid(ContextError)), nullptr);
  ASSERT_NE(ErrorManager::find<FormlessError>(), nullptr);
  EXPECT_EQ(ErrorManager::find<FormlessError>()->message(), "bad length 7");
  // The short report names the oldest error.
  EXPECT_EQ(ErrorManager::getReport().toString().find("bad length 7 at innermost("), 0u);
}

TEST(ErrorInfo, ContextOverPlainTextUsesFallback) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  TRACE_ERROR("plain failure");
  new ContextError();
  // Here the context has no error object beneath it, only traced text. The report fills that gap
  // with a fixed explanation and then quotes the text.
  std::string full = ErrorManager::getInternalReport().toString();
  EXPECT_NE(full.find("while reading the settings\n<=\nThere is a problem at sampling error information. "
                      "The problem causing the error was not logged. The following (possibly unreliable) "
                      "internal message was found: \nplain failure@"),
            std::string::npos)
      << full;
}

TEST(ErrorInfo, SecondConcreteReplacesChain) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  outer();
  new FormlessError(false, "second");
  // The second concrete error dropped both earlier objects, so the old context is no longer found
  // and the new root has no predecessor.
  EXPECT_EQ(ErrorManager::findErrorByName(typeid(ContextError)), nullptr);
  EXPECT_EQ(ErrorManager::root()->prev(), nullptr);
  EXPECT_EQ(ErrorManager::getInternalReport().toString().find("second\nat test("), 0u);
}

TEST(ErrorInfo, OldStyleAndEmpty) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  EXPECT_TRUE(ErrorManager::getInternalReport().empty());
  EXPECT_TRUE(ErrorManager::getReport().empty());
  TRACE_ERROR("old %d", 1);
  std::string text = traceGetError();
  // With no error object at all, the internal report puts a heading before the traced text, while
  // the short report returns that text unchanged.
  EXPECT_EQ(ErrorManager::getInternalReport().toString(), "Old style information:\n" + text);
  EXPECT_EQ(ErrorManager::getReport().toString(), text);
}

TEST(ErrorInfo, HeldErrorOutlivesDroppedChain) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  outer();
  // Takes a reference of its own before the chain is cleared, which keeps the object alive
  // afterwards. Its link to the older error is cut all the same, as prev() shows.
  RefPtr<ErrorInfo> held(ErrorManager::root());
  traceClearErrorInfo();
  EXPECT_EQ(ErrorManager::root(), nullptr);
  EXPECT_EQ(held->describe().toString(), "while reading the settings");
  EXPECT_EQ(held->prev(), nullptr);
  EXPECT_STREQ(traceGetError(), "");
}

TEST(FormlessError, LongMessageIsCut) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  std::string big(5000, 'm');
  auto* error = new FormlessError(false, "%s", big.c_str());
  // The 5000 characters are cut to 4095: the first 4092 of the message and three dots to mark the
  // cut.
  EXPECT_EQ(error->message().size(), 4095u);
  EXPECT_EQ(error->message().substr(0, 4092), big.substr(0, 4092));
  EXPECT_EQ(error->message().substr(4092), "...");
}

TEST(Exceptions, Texts) {
  IndexException index(5, 3, "ASN1Object int []");
  // The text shows the two numbers in the order given; the third argument does not appear in it.
  EXPECT_STREQ(index.what(), "IndexExcepiton [5,3]");
  BaseException base("broken tag");
  BaseException copy(base);
  EXPECT_STREQ(copy.what(), "broken tag");
  try {
    throw IndexException(1, 0);
  } catch (const BaseException& e) {
    EXPECT_STREQ(e.what(), "IndexExcepiton [1,0]");
  }
}

TEST(Exceptions, EscapeWithoutScopeOpensAndClosesContext) {
  TraceCapture capture("all nohdr");
  EscapeException e;
  // The exception was created with no scope open, and none may stay open once its trace line is
  // written.
  EXPECT_EQ(traceCurrentScope(), nullptr);
  EXPECT_NE(capture.text().find("Construct new EscapeException"), std::string::npos);
}

TEST(Exceptions, ThrowOE) {
  TraceCapture capture;
  TRACE_SCOPE("test");
  OperatorException::throwOE();  // not enabled: records and returns
  ASSERT_NE(ErrorManager::find<FormlessError>(), nullptr);
  EXPECT_EQ(ErrorManager::find<FormlessError>()->message(), "Unspecified problem in operator-implementation");
  {
    // Throwing is switched on for the lifetime of this guard. After the block the flag is false
    // again, so later operator errors are recorded and not thrown.
    OperatorExceptionManager guard;
    EXPECT_THROW(OperatorException::throwOE(), OperatorException);
  }
  EXPECT_FALSE(OperatorException::enabled.load());
}

}  // namespace
