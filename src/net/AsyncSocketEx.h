#pragma once
// The event-driven IPv4 TCP socket with its chain of layers. Its events
// come from the dispatcher of the thread that created it, while that thread
// runs dispatcher steps.
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "platform/SocketApi.h"
#include "platform/SocketDispatcher.h"

class CAsyncSocketExLayer;

class CAsyncSocketEx : public platform::SocketNotifyTarget {
 public:
  CAsyncSocketEx();
  ~CAsyncSocketEx() override;
  CAsyncSocketEx(const CAsyncSocketEx&) = delete;
  CAsyncSocketEx& operator=(const CAsyncSocketEx&) = delete;

  bool Create(unsigned port = 0, int type = SOCK_STREAM, long eventMask = platform::kSocketEventAll,
              const char* localAddress = nullptr);
  bool Bind(unsigned port, const char* localAddress);
  bool Bind(uint32_t addressNet, uint16_t portNet);
  virtual void Close();
  // By socket address: false with kWsaEWouldBlock while the connect runs.
  virtual bool Connect(uint32_t addressNet, uint16_t portNet);
  // By host: a name is looked up first (true with kWsaEWouldBlock).
  virtual bool Connect(const char* host, unsigned port);
  virtual int Receive(void* buffer, int length, int flags = 0);
  virtual int Send(const void* data, int length, int flags = 0);
  // The listening side: a connection waiting is taken by the (not yet
  // created) socket object given, which then gets its events on this
  // thread; the peer's address and port in network byte order.
  virtual bool Accept(CAsyncSocketEx& connected, uint32_t* addressNet = nullptr, uint16_t* portNet = nullptr);
  bool Listen(int backlog = 5);
  bool GetPeerName(std::string& address, unsigned& port);
  bool GetPeerName(uint32_t& addressNet, uint16_t& portNet);
  virtual void OnAccept(int error);
  virtual void OnClose(int error);
  virtual void OnConnect(int error);
  virtual void OnReceive(int error);
  virtual void OnSend(int error);
  // type 0: state change (p1 new, p2 old state); 1: the layer's own report.
  virtual int OnLayerCallback(CAsyncSocketExLayer* layer, int type, intptr_t param1, intptr_t param2);

  bool AppendLayer(CAsyncSocketExLayer* layer);
  bool SelectEvents(long eventMask);

  platform::SocketHandle GetSocketHandle() const noexcept { return handle_; }
  long eventMask() const noexcept { return eventMask_; }
  int slot() const noexcept { return slot_; }
  platform::SocketDispatcher* dispatcher() const noexcept { return dispatcher_; }
  bool lookupPending() const noexcept { return lookupId_ != 0; }

  // From the dispatcher.
  void onSocketNotification(platform::SocketHandle handle, int event, int error) override;
  void onPostedEvent(void* layer, uint32_t eventWord) override;
  void onLookupDone(int lookupId, int error, uint32_t addressNet) override;

 private:
  friend class CAsyncSocketExLayer;

  bool registerThread();
  // Takes a new handle into the thread's table; false when it is full.
  bool attachHandle(platform::SocketHandle handle);
  void deliver(int event, int error);
  // The calls at the bottom of the chain.
  int receiveRaw(void* buffer, int length);
  bool listenRaw(int backlog);
  bool acceptRaw(CAsyncSocketEx& connected, uint32_t* addressNet, uint16_t* portNet);
  bool peerNameRaw(uint32_t& addressNet, uint16_t& portNet);
  int sendRaw(const void* data, int length);
  bool connectRaw(uint32_t addressNet, uint16_t portNet);

  platform::SocketHandle handle_ = platform::kInvalidSocket;
  int slot_ = -1;
  long eventMask_ = 0;
  int lookupId_ = 0;
  uint16_t lookupPortNet_ = 0;
  platform::SocketDispatcher* dispatcher_ = nullptr;
  bool registered_ = false;
  CAsyncSocketExLayer* firstLayer_ = nullptr;
  CAsyncSocketExLayer* lastLayer_ = nullptr;
};

class CAsyncSocketExLayer {
 public:
  enum State { kNoSocket = 0, kUnconnected, kConnecting, kListening, kConnected, kClosing, kAborted };

  CAsyncSocketExLayer() = default;
  virtual ~CAsyncSocketExLayer() = default;
  CAsyncSocketExLayer(const CAsyncSocketExLayer&) = delete;
  CAsyncSocketExLayer& operator=(const CAsyncSocketExLayer&) = delete;

  virtual void OnAccept(int error);
  virtual void OnClose(int error);
  virtual void OnConnect(int error);
  virtual void OnReceive(int error);
  virtual void OnSend(int error);
  virtual void Close();
  virtual bool Connect(uint32_t addressNet, uint16_t portNet);
  virtual bool Connect(const char* host, unsigned port);
  virtual bool Create(unsigned port, int type, long eventMask, const char* localAddress);
  virtual int Receive(void* buffer, int length, int flags);
  virtual int Send(const void* data, int length, int flags);
  virtual bool ShutDown(int how);
  virtual bool Accept(CAsyncSocketEx& connected, uint32_t* addressNet, uint16_t* portNet);
  virtual bool Listen(int backlog);
  virtual bool GetPeerName(std::string& address, unsigned& port);
  virtual bool GetPeerName(uint32_t& addressNet, uint16_t& portNet);

  void Init(CAsyncSocketExLayer* previous, CAsyncSocketEx* owner);
  // Queues the event for this layer, or the one above it.
  bool PostLayerEvent(int event, int error, bool passToPrevious);
  // An event coming up from below.
  void HandleEvent(int event, int error);
  void SetState(int state);
  int GetState() const noexcept { return state_; }
  int criticalError() const noexcept { return criticalError_; }
  int NotifyOwner(int type, intptr_t param1, intptr_t param2);

 protected:
  void CloseNext();
  bool ConnectNext(uint32_t addressNet, uint16_t portNet);
  bool ConnectNext(const char* host, unsigned port);
  bool CreateNext(unsigned port, int type, long eventMask, const char* localAddress);
  int ReceiveNext(void* buffer, int length, int flags);
  int SendNext(const void* data, int length, int flags);
  bool ShutDownNext(int how);
  bool AcceptNext(CAsyncSocketEx& connected, uint32_t* addressNet, uint16_t* portNet);
  bool ListenNext(int backlog);
  bool GetPeerNameNext(std::string& address, unsigned& port);
  bool GetPeerNameNext(uint32_t& addressNet, uint16_t& portNet);

  CAsyncSocketEx* owner_ = nullptr;
  CAsyncSocketExLayer* next_ = nullptr;
  CAsyncSocketExLayer* previous_ = nullptr;

 private:
  friend class CAsyncSocketEx;
  bool readyForData();

  int state_ = kNoSocket;
  int criticalError_ = 0;
};
