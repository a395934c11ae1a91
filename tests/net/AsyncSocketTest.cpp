/*
 * Runs CAsyncSocketEx sockets, plain and with layers, on the loopback interface and checks which
 * events arrive, in what order and with what error. Recorder notes each event as text, sends its
 * request when it may write and collects what it reads. Events arrive while pumpUntil runs, so a
 * test starts its connections, pumps until a condition holds and then looks at the record. The
 * sockets of a thread share one SocketDispatcher, which goes away with the last of them.
 */
#include "net/AsyncSocketEx.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NetPeers.h"

namespace {

using namespace platform;

// Registered during static initialization, so the peers are set up before the first test runs.
// GoogleTest owns the object and deletes it.
auto* const gPeers = ::testing::AddGlobalTestEnvironment(new NetPeers({"--only", "origin"}));

// Records its events as text and reads what arrives.
class Recorder : public CAsyncSocketEx {
 public:
  // The event is noted before the hook runs, so it stays in the record even if the hook closes the
  // socket.
  void OnConnect(int error) override {
    events.push_back("connect:" + std::to_string(error));
    if (onConnect) onConnect(*this, error);
  }
  void OnReceive(int error) override {
    events.push_back("read:" + std::to_string(error));
    unsigned char buffer[8192];
    // Reads on until Receive returns 0 or less, so one event can take in more than one buffer of
    // data.
    int n;
    while ((n = Receive(buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + n);
  }
  void OnSend(int error) override {
    events.push_back("write:" + std::to_string(error));
    if (!request.empty()) {
      // Send may take only part of the request. The part it took is erased and the rest waits for
      // the next write event.
      int n = Send(request.data(), static_cast<int>(request.size()));
      if (n > 0) request.erase(0, static_cast<size_t>(n));
    }
  }
  // Only sets the flag that the pump conditions wait for; the handle is not closed here.
  void OnClose(int error) override {
    events.push_back("close:" + std::to_string(error));
    closed = true;
  }
  int OnLayerCallback(CAsyncSocketExLayer*, int type, intptr_t p1, intptr_t p2) override {
    layerCalls.push_back(std::to_string(type) + ":" + std::to_string(p1) + ":" + std::to_string(p2));
    return 1;
  }

  std::vector<std::string> events;
  std::vector<std::string> layerCalls;
  ByteVec received;
  std::string request;
  bool closed = false;
  std::function<void(Recorder&, int)> onConnect;
};

// Connect, write, reads, close: the order of the events.
bool inOrder(const std::vector<std::string>& events) {
  // The shortest good record has four entries. The check also protects the accesses to front, back
  // and events[1] below.
  if (events.size() < 4) return false;
  if (events.front() != "connect:0" || events[1] != "write:0" || events.back() != "close:0") return false;
  // The last entry is left out, since it is the close: with five events, entries 2 and 3 must be
  // reads.
  for (size_t i = 2; i + 1 < events.size(); ++i)
    if (events[i] != "read:0") return false;
  return true;
}

TEST(AsyncSocketTest, ManySocketsOnOneThreadGetTheirEventsInOrder) {
  const int kSockets = 24;
  std::vector<std::unique_ptr<Recorder>> sockets;
  for (int i = 0; i < kSockets; ++i) {
    auto socket = std::make_unique<Recorder>();
    ASSERT_TRUE(socket->Create());
    socket->request = "GET /big.bin HTTP/1.0\r\n\r\n";
    bool started = socket->Connect("127.0.0.1", static_cast<unsigned>(peers().port("origin")));
    // A connect that does not finish at once may return false with "would block"; that is the
    // normal course and not a failure.
    EXPECT_TRUE(started || socketLastError() == kWsaEWouldBlock);
    sockets.push_back(std::move(socket));
  }
  ASSERT_NE(SocketDispatcher::current(), nullptr);
  // Nothing has been pumped yet, so each of the 24 sockets still holds its slot.
  EXPECT_EQ(SocketDispatcher::current()->usedSlots(), kSockets);
  ASSERT_TRUE(pumpUntil([&] {
    for (auto& s : sockets)
      if (!s->closed) return false;
    return true;
  }));
  ByteVec expected = peers().file("big.bin");
  for (auto& s : sockets) {
    EXPECT_TRUE(inOrder(s->events)) << ::testing::PrintToString(s->events);
    // Comparing the whole body shows that no read was lost or given to another socket.
    EXPECT_EQ(replyBody(s->received), expected);
  }
  sockets.clear();
  EXPECT_EQ(SocketDispatcher::current(), nullptr);  // the last socket took the dispatcher with it
}

TEST(AsyncSocketTest, SocketClosedInsideItsOwnCallbackGetsNoMoreEvents) {
  Recorder quitter, other;
  // The connection itself succeeds, so write and read events could still follow; after the Close
  // none of them may reach the object.
  quitter.onConnect = [](Recorder& self, int) { self.Close(); };
  other.request = "GET /small.txt HTTP/1.0\r\n\r\n";
  for (Recorder* s : {&quitter, &other}) {
    ASSERT_TRUE(s->Create());
    s->Connect("127.0.0.1", static_cast<unsigned>(peers().port("origin")));
  }
  ASSERT_TRUE(pumpUntil([&] { return other.closed; }));
  // The condition never becomes true, so this pumps until the limit is used up and gives stray
  // events time to show.
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(quitter.events, std::vector<std::string>{"connect:0"});
  EXPECT_EQ(quitter.GetSocketHandle(), kInvalidSocket);
  EXPECT_TRUE(inOrder(other.events));
}

TEST(AsyncSocketTest, HostNameLookupConnectsOrReportsOrIsCancelled) {
  Recorder named, unknown, cancelled;
  for (Recorder* s : {&named, &unknown, &cancelled}) ASSERT_TRUE(s->Create());
  unsigned port = static_cast<unsigned>(peers().port("origin"));
  // Cleared first, so that the "would block" below must come from this Connect.
  setSocketLastError(0);
  EXPECT_TRUE(named.Connect("localhost", port));
  EXPECT_EQ(socketLastError(), kWsaEWouldBlock);
  // Names under .invalid are reserved and never resolve. Connect still returns true, because the
  // failure comes later, as an event.
  EXPECT_TRUE(unknown.Connect("no-such-host.invalid", port));
  EXPECT_TRUE(cancelled.Connect("localhost", port));
  EXPECT_TRUE(cancelled.lookupPending());
  cancelled.Close();  // cancels the look-up
  EXPECT_FALSE(cancelled.lookupPending());
  ASSERT_TRUE(pumpUntil([&] { return !named.events.empty() && !unknown.events.empty(); }));
  // The extra pumping would bring out a late answer for the cancelled look-up or a second event
  // for the unknown name.
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(named.events.front(), "connect:0");
  EXPECT_EQ(unknown.events, std::vector<std::string>{"connect:" + std::to_string(kWsaHostNotFound)});
  EXPECT_TRUE(cancelled.events.empty());
}

TEST(AsyncSocketTest, RefusedConnectArrivesAsConnectError) {
  Recorder socket;
  ASSERT_TRUE(socket.Create());
  // The test counts on nothing listening on port 1. The refusal itself is delivered as a connect
  // event.
  EXPECT_FALSE(socket.Connect("127.0.0.1", 1));
  ASSERT_TRUE(pumpUntil([&] { return !socket.events.empty(); }));
  pumpUntil([] { return false; }, 100);
  EXPECT_EQ(socket.events, std::vector<std::string>{"connect:" + std::to_string(kWsaEConnRefused)});
  // The failed connect does not release the handle, so a second Create is refused.
  EXPECT_FALSE(socket.Create());  // has a handle already
  EXPECT_EQ(socketLastError(), kWsaEAlready);
  CAsyncSocketEx badAddress;
  EXPECT_FALSE(badAddress.Create(0, SOCK_STREAM, kSocketEventAll, "localhost"));  // dotted addresses only
  EXPECT_EQ(socketLastError(), kWsaEInval);
  EXPECT_EQ(badAddress.GetSocketHandle(), kInvalidSocket);
}

TEST(AsyncSocketTest, TableGrowsAndTheDispatcherIsShared) {
  std::vector<std::unique_ptr<CAsyncSocketEx>> sockets;
  // 503 sockets are fewer than the 512 slots of the first table, yet the table has doubled by
  // then: it grows before it is full.
  for (int i = 0; i < 503; ++i) {
    sockets.push_back(std::make_unique<CAsyncSocketEx>());
    ASSERT_TRUE(sockets.back()->Create()) << i;
    if (i == 0) {
      EXPECT_EQ(SocketDispatcher::current()->tableSize(), 512);
    }
  }
  SocketDispatcher* dispatcher = SocketDispatcher::current();
  EXPECT_EQ(dispatcher->tableSize(), 1024);
  EXPECT_EQ(dispatcher->usedSlots(), 503);
  // Taken while the dispatcher is alive, so the last check can measure the change and need not
  // know the total.
  int threads = SocketDispatcher::threadCount();
  // Destroys 502 sockets and keeps one, which is enough to hold the dispatcher and its thread.
  sockets.resize(1);
  EXPECT_EQ(SocketDispatcher::current(), dispatcher);
  EXPECT_EQ(SocketDispatcher::threadCount(), threads);
  sockets.clear();
  EXPECT_EQ(SocketDispatcher::current(), nullptr);
  EXPECT_EQ(SocketDispatcher::threadCount(), threads - 1);
}

TEST(AsyncSocketLayerTest, ChainRulesAndFrozenLayer) {
  CAsyncSocketExLayer passThrough;  // outlives the socket that points to it
  Recorder socket;
  ASSERT_TRUE(socket.AppendLayer(&passThrough));
  ASSERT_TRUE(socket.Create());
  CAsyncSocketExLayer late;
  // Layers have to be in place before the socket has a handle.
  EXPECT_FALSE(socket.AppendLayer(&late));  // after Create
  EXPECT_EQ(passThrough.GetState(), CAsyncSocketExLayer::kUnconnected);
  char byte = 0;
  EXPECT_EQ(socket.Send(&byte, 1), -1);
  EXPECT_EQ(socketLastError(), kWsaENotConn);
  // A connect to a closed port: the error reaches the owner and freezes the layer.
  EXPECT_FALSE(socket.Connect("127.0.0.1", 1));
  // The refusal has not been handled yet, so the layer is still connecting; it becomes aborted
  // once the event is pumped.
  EXPECT_EQ(passThrough.GetState(), CAsyncSocketExLayer::kConnecting);
  ASSERT_TRUE(pumpUntil([&] { return !socket.events.empty(); }));
  EXPECT_EQ(socket.events, std::vector<std::string>{"connect:" + std::to_string(kWsaEConnRefused)});
  EXPECT_EQ(passThrough.GetState(), CAsyncSocketExLayer::kAborted);
  EXPECT_EQ(socket.Send(&byte, 1), -1);
  // An aborted layer answers with the error that stopped it. Before the connect the same call gave
  // "not connected".
  EXPECT_EQ(socketLastError(), kWsaEConnRefused);
  passThrough.HandleEvent(kSocketEventRead, 0);  // ignored: frozen
  EXPECT_EQ(socket.events.size(), 1u);
  // The state changes were reported to the owner: unconnected, connecting, aborted.
  EXPECT_EQ(socket.layerCalls, (std::vector<std::string>{"0:1:0", "0:2:1", "0:6:2"}));
}

TEST(AsyncSocketLayerTest, EventsForTheWrongStateAreDropped) {
  CAsyncSocketExLayer layer;
  Recorder socket;
  socket.request = "GET /small.txt HTTP/1.0\r\n\r\n";
  ASSERT_TRUE(socket.AppendLayer(&layer));
  ASSERT_TRUE(socket.Create());
  socket.Connect("127.0.0.1", static_cast<unsigned>(peers().port("origin")));
  ASSERT_TRUE(pumpUntil([&] { return socket.closed; }));
  EXPECT_TRUE(inOrder(socket.events)) << ::testing::PrintToString(socket.events);
  EXPECT_EQ(replyBody(socket.received), peers().file("small.txt"));
  size_t seen = socket.events.size();
  // The layer has long passed the connecting state, so a connect event given to it by hand must
  // not reach the owner.
  layer.HandleEvent(kSocketEventConnect, 0);  // not connecting any more
  EXPECT_EQ(socket.events.size(), seen);
}

}  // namespace

// Follows one connection from both ends: listen, accept, data to the server, the answer, then the
// close. Port 0 lets the system choose a free port, which getsockname reads back for the client.
TEST(AsyncSocketListenTest, ListeningSocketThroughTheLayerChainAcceptsOnLoopback) {
  // Both ends carry a pass-through layer, so Listen, Accept and GetPeerName
  // go through the layer steps to the socket calls at the bottom. The
  // layers outlive the sockets.
  CAsyncSocketExLayer listenLayer, serverLayer, clientLayer;
  class Listener : public Recorder {
   public:
    void OnAccept(int error) override {
      events.push_back("accept:" + std::to_string(error));
      // Only the first connection is taken, because the single server object can hold just one.
      if (error == 0 && !accepted) accepted = Accept(server, &peerAddressNet, &peerPortNet);
    }
    Recorder server;
    bool accepted = false;
    uint32_t peerAddressNet = 0;
    uint16_t peerPortNet = 0;
  } listener;
  ASSERT_TRUE(listener.AppendLayer(&listenLayer));
  // The accepted socket's layer is attached now, as the handle that Accept gives it would come too
  // late for that.
  ASSERT_TRUE(listener.server.AppendLayer(&serverLayer));
  ASSERT_TRUE(listener.Create(0, SOCK_STREAM, kSocketEventAll, "127.0.0.1"));
  ASSERT_TRUE(listener.Listen(5));
  EXPECT_EQ(listenLayer.GetState(), CAsyncSocketExLayer::kListening);
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(::getsockname(listener.GetSocketHandle(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
  unsigned port = ntohs(bound.sin_port);
  std::string none;
  unsigned nonePort = 0;
  // Asked through the layer as well, so the failure at the bottom has to come back up the chain.
  EXPECT_FALSE(listener.GetPeerName(none, nonePort)) << "a listening socket has no peer";

  Recorder client;
  ASSERT_TRUE(client.AppendLayer(&clientLayer));
  client.request = "ping through the chain";
  ASSERT_TRUE(client.Create(0, SOCK_STREAM, kSocketEventAll, nullptr));
  client.Connect("127.0.0.1", port);
  ASSERT_TRUE(pumpUntil([&] { return listener.accepted; }));
  // "ping through the chain" has 22 characters; waiting for the full count allows for data
  // arriving in pieces.
  ASSERT_TRUE(pumpUntil([&] { return listener.server.received.size() == 22; }));
  EXPECT_EQ(std::string(listener.server.received.begin(), listener.server.received.end()), "ping through the chain");
  EXPECT_EQ(listener.events.front(), "accept:0");
  EXPECT_EQ(serverLayer.GetState(), CAsyncSocketExLayer::kConnected);

  // Both sides name the same client end: the accept's address and the
  // server's peer name through its layer.
  sockaddr_in local{};
  // getsockname writes to the length too, so it is set afresh before the second use.
  length = sizeof local;
  ASSERT_EQ(::getsockname(client.GetSocketHandle(), reinterpret_cast<sockaddr*>(&local), &length), 0);
  std::string peer;
  unsigned peerPort = 0;
  ASSERT_TRUE(listener.server.GetPeerName(peer, peerPort));
  EXPECT_EQ(peer, "127.0.0.1");
  // The text form of GetPeerName gives the port in host order, while the number forms and Accept
  // keep network order. That is why only some of the values go through ntohs.
  EXPECT_EQ(peerPort, ntohs(local.sin_port));
  EXPECT_EQ(listener.peerPortNet, local.sin_port);
  EXPECT_EQ(dottedIPv4(listener.peerAddressNet), "127.0.0.1");
  uint32_t clientPeer = 0;
  uint16_t clientPeerPort = 0;
  ASSERT_TRUE(client.GetPeerName(clientPeer, clientPeerPort));
  EXPECT_EQ(ntohs(clientPeerPort), port);

  // The server answers; the client reads it and sees the close.
  listener.server.request = "pong";
  // OnSend is called by hand, because an earlier write event would have found the request empty
  // and another one need not follow.
  listener.server.OnSend(0);
  // The client has the whole answer before the server closes, so the two steps are checked apart.
  ASSERT_TRUE(pumpUntil([&] { return client.received.size() == 4; }));
  listener.server.Close();
  ASSERT_TRUE(pumpUntil([&] { return client.closed; }));
  EXPECT_EQ(std::string(client.received.begin(), client.received.end()), "pong");
  // An accept without a connection waiting fails, a second one on the
  // same socket object too.
  Recorder spare;
  EXPECT_FALSE(listener.Accept(spare));
}
