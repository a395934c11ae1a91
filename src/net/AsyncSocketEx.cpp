#include "net/AsyncSocketEx.h"

#include <arpa/inet.h>

#include <vector>

#include "core/Trace.h"

using namespace platform;

CAsyncSocketEx::CAsyncSocketEx() = default;

CAsyncSocketEx::~CAsyncSocketEx() {
  Close();
  if (registered_) SocketDispatcher::releaseThread();
}

bool CAsyncSocketEx::registerThread() {
  if (!registered_) {
    dispatcher_ = SocketDispatcher::registerThread();
    registered_ = dispatcher_ != nullptr;
  }
  return registered_;
}

bool CAsyncSocketEx::attachHandle(SocketHandle handle) {
  if (!socketSetNonBlocking(handle, true)) return false;
  int slot = dispatcher_->addSocket(this, handle);
  if (slot < 0) {
    setSocketLastError(kWsaENoBufs);
    return false;
  }
  handle_ = handle;
  slot_ = slot;
  return true;
}

bool CAsyncSocketEx::Create(unsigned port, int type, long eventMask, const char* localAddress) {
  TRACE_SCOPE("CAsyncSocketEx::Create");
  if (handle_ != kInvalidSocket) {
    setSocketLastError(kWsaEAlready);
    return false;
  }
  if (!registerThread()) {
    setSocketLastError(kWsaNotInitialised);
    return false;
  }
  if (firstLayer_ != nullptr) return firstLayer_->Create(port, type, eventMask, localAddress);
  SocketHandle handle = socketCreate(type);
  if (handle == kInvalidSocket) return false;
  TRACE("hSocket=%.8X", static_cast<unsigned>(handle));
  if (!attachHandle(handle)) {
    int error = socketLastError();
    socketClose(handle);
    setSocketLastError(error);
    return false;
  }
  if (!SelectEvents(eventMask) || !Bind(port, localAddress)) {
    int error = socketLastError();
    Close();
    setSocketLastError(error);
    return false;
  }
  return true;
}

bool CAsyncSocketEx::SelectEvents(long eventMask) {
  eventMask_ = eventMask;
  if (firstLayer_ == nullptr && dispatcher_ != nullptr && slot_ >= 0)
    dispatcher_->selectEvents(slot_, static_cast<int>(eventMask));
  return true;
}

bool CAsyncSocketEx::Bind(unsigned port, const char* localAddress) {
  uint32_t address = 0;
  if (localAddress != nullptr && *localAddress != '\0' && !parseDottedIPv4(localAddress, &address)) {
    setSocketLastError(kWsaEInval);
    return false;
  }
  return Bind(address, htons(static_cast<uint16_t>(port)));
}

bool CAsyncSocketEx::Bind(uint32_t addressNet, uint16_t portNet) {
  TRACE_SCOPE("CAsyncSocketEx::Bind");
  TRACE("bind(%.8X)", static_cast<unsigned>(handle_));
  return socketBind(handle_, addressNet, portNet) == 0;
}

void CAsyncSocketEx::Close() {
  if (firstLayer_ != nullptr) firstLayer_->Close();
  if (handle_ != kInvalidSocket) {
    socketClose(handle_);
    handle_ = kInvalidSocket;
  }
  if (dispatcher_ != nullptr) {
    if (slot_ >= 0) dispatcher_->removeSocket(slot_);
    if (lookupId_ != 0) dispatcher_->cancelLookup(lookupId_);
    dispatcher_->forget(this);
  }
  slot_ = -1;
  lookupId_ = 0;
  firstLayer_ = nullptr;
  lastLayer_ = nullptr;
}

bool CAsyncSocketEx::connectRaw(uint32_t addressNet, uint16_t portNet) {
  if (handle_ == kInvalidSocket) {
    setSocketLastError(kWsaENotSock);
    return false;
  }
  int result = socketConnect(handle_, addressNet, portNet);
  if (result == 0 || socketLastError() == kWsaEWouldBlock) dispatcher_->noteConnectStarted(slot_);
  if (result == 0) return true;
  return false;
}

bool CAsyncSocketEx::Connect(uint32_t addressNet, uint16_t portNet) {
  if (firstLayer_ != nullptr) return firstLayer_->Connect(addressNet, portNet);
  return connectRaw(addressNet, portNet);
}

bool CAsyncSocketEx::Connect(const char* host, unsigned port) {
  TRACE_SCOPE("CAsyncSocketEx::Connect");
  TRACE("%s", host != nullptr ? host : "");
  if (firstLayer_ != nullptr) return firstLayer_->Connect(host, port);
  if (host == nullptr || *host == '\0') {
    setSocketLastError(kWsaEInval);
    return false;
  }
  uint32_t address = 0;
  if (parseDottedIPv4(host, &address)) return Connect(address, htons(static_cast<uint16_t>(port)));
  if (dispatcher_ == nullptr || handle_ == kInvalidSocket) {
    setSocketLastError(kWsaENotSock);
    return false;
  }
  if (lookupId_ != 0) dispatcher_->cancelLookup(lookupId_);
  lookupId_ = dispatcher_->startLookup(this, host);
  if (lookupId_ == 0) {
    setSocketLastError(kWsaENoBufs);
    return false;
  }
  lookupPortNet_ = htons(static_cast<uint16_t>(port));
  setSocketLastError(kWsaEWouldBlock);
  return true;
}

int CAsyncSocketEx::receiveRaw(void* buffer, int length) {
  if (handle_ == kInvalidSocket) {
    setSocketLastError(kWsaENotSock);
    return -1;
  }
  if (length < 0) {
    setSocketLastError(kWsaEInval);
    return -1;
  }
  long received = socketRecv(handle_, buffer, static_cast<size_t>(length));
  dispatcher_->noteReceived(slot_);
  return static_cast<int>(received);
}

int CAsyncSocketEx::sendRaw(const void* data, int length) {
  if (handle_ == kInvalidSocket) {
    setSocketLastError(kWsaENotSock);
    return -1;
  }
  if (length < 0) {
    setSocketLastError(kWsaEInval);
    return -1;
  }
  long sent = socketSend(handle_, data, static_cast<size_t>(length));
  if (sent < 0 && socketLastError() == kWsaEWouldBlock) dispatcher_->noteSendBlocked(slot_);
  return static_cast<int>(sent);
}

bool CAsyncSocketEx::listenRaw(int backlog) {
  if (handle_ == kInvalidSocket) {
    setSocketLastError(kWsaENotSock);
    return false;
  }
  if (socketListen(handle_, backlog) != 0) return false;
  dispatcher_->noteListening(slot_);
  return true;
}

bool CAsyncSocketEx::acceptRaw(CAsyncSocketEx& connected, uint32_t* addressNet, uint16_t* portNet) {
  TRACE_SCOPE("CAsyncSocketEx::Accept");
  if (handle_ == kInvalidSocket) {
    setSocketLastError(kWsaENotSock);
    return false;
  }
  if (connected.handle_ != kInvalidSocket) {
    setSocketLastError(kWsaEInval);
    return false;
  }
  SocketHandle handle = socketAccept(handle_, addressNet, portNet);
  dispatcher_->noteAccepted(slot_);
  if (handle == kInvalidSocket) return false;
  // The accepted connection gets its events from this thread's dispatcher.
  if (!connected.registerThread() || !connected.attachHandle(handle)) {
    int error = socketLastError();
    socketClose(handle);
    setSocketLastError(error != 0 ? error : kWsaENoBufs);
    return false;
  }
  connected.SelectEvents(connected.eventMask_ != 0 ? connected.eventMask_ : static_cast<long>(kSocketEventAll));
  if (connected.firstLayer_ != nullptr) connected.dispatcher_->selectEvents(connected.slot_, kSocketEventAll);
  connected.dispatcher_->noteConnected(connected.slot_);
  for (CAsyncSocketExLayer* layer = connected.firstLayer_; layer != nullptr; layer = layer->next_)
    layer->SetState(CAsyncSocketExLayer::kConnected);
  return true;
}

bool CAsyncSocketEx::peerNameRaw(uint32_t& addressNet, uint16_t& portNet) {
  if (handle_ == kInvalidSocket) {
    setSocketLastError(kWsaENotSock);
    return false;
  }
  return socketPeerName(handle_, &addressNet, &portNet) == 0;
}

bool CAsyncSocketEx::Listen(int backlog) {
  if (firstLayer_ != nullptr) return firstLayer_->Listen(backlog);
  return listenRaw(backlog);
}

bool CAsyncSocketEx::Accept(CAsyncSocketEx& connected, uint32_t* addressNet, uint16_t* portNet) {
  if (firstLayer_ != nullptr) return firstLayer_->Accept(connected, addressNet, portNet);
  return acceptRaw(connected, addressNet, portNet);
}

bool CAsyncSocketEx::GetPeerName(uint32_t& addressNet, uint16_t& portNet) {
  if (firstLayer_ != nullptr) return firstLayer_->GetPeerName(addressNet, portNet);
  return peerNameRaw(addressNet, portNet);
}

bool CAsyncSocketEx::GetPeerName(std::string& address, unsigned& port) {
  if (firstLayer_ != nullptr) return firstLayer_->GetPeerName(address, port);
  uint32_t addressNet = 0;
  uint16_t portNet = 0;
  if (!peerNameRaw(addressNet, portNet)) return false;
  address = dottedIPv4(addressNet);
  port = ntohs(portNet);
  return true;
}

int CAsyncSocketEx::Receive(void* buffer, int length, int flags) {
  if (firstLayer_ != nullptr) return firstLayer_->Receive(buffer, length, flags);
  return receiveRaw(buffer, length);
}

int CAsyncSocketEx::Send(const void* data, int length, int flags) {
  if (firstLayer_ != nullptr) return firstLayer_->Send(data, length, flags);
  return sendRaw(data, length);
}

void CAsyncSocketEx::OnAccept(int) {}
void CAsyncSocketEx::OnClose(int) {}
void CAsyncSocketEx::OnConnect(int) {}
void CAsyncSocketEx::OnReceive(int) {}
void CAsyncSocketEx::OnSend(int) {}
int CAsyncSocketEx::OnLayerCallback(CAsyncSocketExLayer*, int, intptr_t, intptr_t) { return 1; }

bool CAsyncSocketEx::AppendLayer(CAsyncSocketExLayer* layer) {
  if (layer == nullptr || handle_ != kInvalidSocket) return false;
  if (firstLayer_ == nullptr) {
    firstLayer_ = layer;
    lastLayer_ = layer;
    layer->Init(nullptr, this);
  } else {
    layer->Init(lastLayer_, this);
    lastLayer_->next_ = layer;
    lastLayer_ = layer;
  }
  return true;
}

void CAsyncSocketEx::deliver(int event, int error) {
  switch (event) {
    case kSocketEventRead:
    case kSocketEventForcedRead: OnReceive(error); break;
    case kSocketEventWrite: OnSend(error); break;
    case kSocketEventAccept: OnAccept(error); break;
    case kSocketEventConnect: OnConnect(error); break;
    case kSocketEventClose: OnClose(error); break;
    default: break;
  }
}

void CAsyncSocketEx::onSocketNotification(SocketHandle handle, int event, int error) {
  if (handle != handle_ || handle_ == kInvalidSocket) return;
  if (lastLayer_ != nullptr) lastLayer_->HandleEvent(event, error);
  else deliver(event, error);
}

void CAsyncSocketEx::onPostedEvent(void* layer, uint32_t eventWord) {
  if (handle_ == kInvalidSocket) return;
  int event = static_cast<int>(eventWord & 0xFFFFu);
  int error = static_cast<int>(eventWord >> 16);
  if (layer != nullptr) {
    static_cast<CAsyncSocketExLayer*>(layer)->HandleEvent(event, error);
    return;
  }
  if (eventMask_ & event) deliver(event, error);
}

void CAsyncSocketEx::onLookupDone(int lookupId, int error, uint32_t addressNet) {
  if (lookupId != lookupId_ || lookupId_ == 0) return;
  lookupId_ = 0;
  if (error != 0) {
    OnConnect(error);
    return;
  }
  if (!Connect(addressNet, lookupPortNet_) && socketLastError() != kWsaEWouldBlock) OnConnect(socketLastError());
}

// ---- layers -------------------------------------------------------------------

void CAsyncSocketExLayer::Init(CAsyncSocketExLayer* previous, CAsyncSocketEx* owner) {
  previous_ = previous;
  owner_ = owner;
  next_ = nullptr;
}

static bool ownerWants(CAsyncSocketEx* owner, int event) { return owner != nullptr && (owner->eventMask() & event); }

void CAsyncSocketExLayer::OnAccept(int error) {
  if (previous_ != nullptr) previous_->OnAccept(error);
  else if (ownerWants(owner_, kSocketEventAccept)) owner_->OnAccept(error);
}
void CAsyncSocketExLayer::OnClose(int error) {
  if (previous_ != nullptr) previous_->OnClose(error);
  else if (ownerWants(owner_, kSocketEventClose)) owner_->OnClose(error);
}
void CAsyncSocketExLayer::OnConnect(int error) {
  if (previous_ != nullptr) previous_->OnConnect(error);
  else if (ownerWants(owner_, kSocketEventConnect)) owner_->OnConnect(error);
}
void CAsyncSocketExLayer::OnReceive(int error) {
  if (previous_ != nullptr) previous_->OnReceive(error);
  else if (ownerWants(owner_, kSocketEventRead)) owner_->OnReceive(error);
}
void CAsyncSocketExLayer::OnSend(int error) {
  if (previous_ != nullptr) previous_->OnSend(error);
  else if (ownerWants(owner_, kSocketEventWrite)) owner_->OnSend(error);
}

void CAsyncSocketExLayer::Close() { CloseNext(); }
bool CAsyncSocketExLayer::Connect(uint32_t addressNet, uint16_t portNet) { return ConnectNext(addressNet, portNet); }
bool CAsyncSocketExLayer::Connect(const char* host, unsigned port) { return ConnectNext(host, port); }
bool CAsyncSocketExLayer::Create(unsigned port, int type, long eventMask, const char* localAddress) {
  return CreateNext(port, type, eventMask, localAddress);
}
int CAsyncSocketExLayer::Receive(void* buffer, int length, int flags) { return ReceiveNext(buffer, length, flags); }
int CAsyncSocketExLayer::Send(const void* data, int length, int flags) { return SendNext(data, length, flags); }
bool CAsyncSocketExLayer::ShutDown(int how) { return ShutDownNext(how); }
bool CAsyncSocketExLayer::Accept(CAsyncSocketEx& connected, uint32_t* addressNet, uint16_t* portNet) {
  return AcceptNext(connected, addressNet, portNet);
}
bool CAsyncSocketExLayer::Listen(int backlog) { return ListenNext(backlog); }
bool CAsyncSocketExLayer::GetPeerName(std::string& address, unsigned& port) { return GetPeerNameNext(address, port); }
bool CAsyncSocketExLayer::GetPeerName(uint32_t& addressNet, uint16_t& portNet) {
  return GetPeerNameNext(addressNet, portNet);
}

bool CAsyncSocketExLayer::PostLayerEvent(int event, int error, bool passToPrevious) {
  if (owner_ == nullptr || owner_->handle_ == kInvalidSocket || owner_->dispatcher_ == nullptr) return false;
  if (event == kSocketEventClose) {
    if (error == 0) {
      SetState(kClosing);
    } else {
      SetState(kAborted);
      criticalError_ = error;
    }
  } else if (event == kSocketEventConnect && error != 0) {
    SetState(kAborted);
    criticalError_ = error;
  }
  void* target = passToPrevious ? static_cast<void*>(previous_) : static_cast<void*>(this);
  uint32_t word = static_cast<uint32_t>(event & 0xFFFF) | (static_cast<uint32_t>(error & 0xFFFF) << 16);
  return owner_->dispatcher_->post(owner_, target, word);
}

void CAsyncSocketExLayer::HandleEvent(int event, int error) {
  if (criticalError_ != 0) return;
  if (error != 0) criticalError_ = error;
  switch (event) {
    case kSocketEventRead:
    case kSocketEventForcedRead:
      if (state_ != kConnected) return;
      if (error != 0) SetState(kAborted);
      OnReceive(error);
      break;
    case kSocketEventWrite:
      if (state_ != kConnected) return;
      if (error != 0) SetState(kAborted);
      OnSend(error);
      break;
    case kSocketEventConnect:
      if (state_ != kConnecting) return;
      SetState(error != 0 ? kAborted : kConnected);
      OnConnect(error);
      break;
    case kSocketEventAccept:
      if (state_ != kListening) return;
      SetState(error != 0 ? kAborted : kConnected);
      OnAccept(error);
      break;
    case kSocketEventClose:
      if (state_ != kConnected) return;
      SetState(error != 0 ? kAborted : kClosing);
      OnClose(error);
      break;
    default: break;
  }
}

void CAsyncSocketExLayer::SetState(int state) {
  int old = state_;
  state_ = state;
  if (old != state) NotifyOwner(0, state, old);
}

int CAsyncSocketExLayer::NotifyOwner(int type, intptr_t param1, intptr_t param2) {
  if (owner_ == nullptr) return 0;
  int saved = socketLastError();
  int result = owner_->OnLayerCallback(this, type, param1, param2);
  setSocketLastError(saved);
  return result;
}

void CAsyncSocketExLayer::CloseNext() {
  state_ = kNoSocket;
  if (next_ != nullptr) next_->Close();
}

bool CAsyncSocketExLayer::CreateNext(unsigned port, int type, long eventMask, const char* localAddress) {
  TRACE_SCOPE("CAsyncSocketExLayer::CreateNext");
  if (next_ != nullptr) {
    if (!next_->Create(port, type, eventMask, localAddress)) return false;
  } else {
    SocketHandle handle = socketCreate(type);
    if (handle == kInvalidSocket) return false;
    TRACE("hSocket=%.8X", static_cast<unsigned>(handle));
    if (!owner_->attachHandle(handle)) {
      int error = socketLastError();
      socketClose(handle);
      setSocketLastError(error);
      return false;
    }
    owner_->SelectEvents(eventMask);
    owner_->dispatcher_->selectEvents(owner_->slot_, kSocketEventAll);
    if (!owner_->Bind(port, localAddress)) {
      int error = socketLastError();
      owner_->Close();
      setSocketLastError(error);
      return false;
    }
  }
  SetState(kUnconnected);
  return true;
}

bool CAsyncSocketExLayer::ConnectNext(const char* host, unsigned port) {
  TRACE_SCOPE("CAsyncSocketExLayer::ConnectNext");
  bool result = false;
  if (next_ != nullptr) {
    result = next_->Connect(host, port);
  } else {
    const char* name = host != nullptr ? host : "";
    TRACE("%s", name);
    uint32_t address = 0;
    if (!parseDottedIPv4(name, &address)) {
      std::vector<uint32_t> addresses;
      if (resolveHostIPv4(name, &addresses) != 0 || addresses.empty()) {
        setSocketLastError(kWsaEInval);
        return false;
      }
      address = addresses.front();
    }
    uint16_t portNet = htons(static_cast<uint16_t>(port));
    TRACE("%i %i", static_cast<int>(port), static_cast<int>(portNet));
    TRACE("sok=%.8X", static_cast<unsigned>(owner_->handle_));
    result = owner_->connectRaw(address, portNet);
  }
  if (result || socketLastError() == kWsaEWouldBlock) SetState(kConnecting);
  return result;
}

bool CAsyncSocketExLayer::ConnectNext(uint32_t addressNet, uint16_t portNet) {
  bool result = next_ != nullptr ? next_->Connect(addressNet, portNet) : owner_->connectRaw(addressNet, portNet);
  if (result || socketLastError() == kWsaEWouldBlock) SetState(kConnecting);
  return result;
}

bool CAsyncSocketExLayer::readyForData() {
  if (criticalError_ != 0) {
    setSocketLastError(criticalError_);
    return false;
  }
  switch (state_) {
    case kNoSocket: setSocketLastError(kWsaENotSock); return false;
    case kUnconnected:
    case kConnecting:
    case kListening: setSocketLastError(kWsaENotConn); return false;
    default: return true;
  }
}

int CAsyncSocketExLayer::ReceiveNext(void* buffer, int length, int flags) {
  if (!readyForData()) return -1;
  return next_ != nullptr ? next_->Receive(buffer, length, flags) : owner_->receiveRaw(buffer, length);
}

int CAsyncSocketExLayer::SendNext(const void* data, int length, int flags) {
  if (!readyForData()) return -1;
  return next_ != nullptr ? next_->Send(data, length, flags) : owner_->sendRaw(data, length);
}

bool CAsyncSocketExLayer::ListenNext(int backlog) {
  bool result = next_ != nullptr ? next_->Listen(backlog) : owner_->listenRaw(backlog);
  if (result) SetState(kListening);
  return result;
}

bool CAsyncSocketExLayer::AcceptNext(CAsyncSocketEx& connected, uint32_t* addressNet, uint16_t* portNet) {
  return next_ != nullptr ? next_->Accept(connected, addressNet, portNet)
                          : owner_->acceptRaw(connected, addressNet, portNet);
}

bool CAsyncSocketExLayer::GetPeerNameNext(std::string& address, unsigned& port) {
  if (next_ != nullptr) return next_->GetPeerName(address, port);
  uint32_t addressNet = 0;
  uint16_t portNet = 0;
  if (!owner_->peerNameRaw(addressNet, portNet)) return false;
  address = dottedIPv4(addressNet);
  port = ntohs(portNet);
  return true;
}

bool CAsyncSocketExLayer::GetPeerNameNext(uint32_t& addressNet, uint16_t& portNet) {
  return next_ != nullptr ? next_->GetPeerName(addressNet, portNet) : owner_->peerNameRaw(addressNet, portNet);
}

bool CAsyncSocketExLayer::ShutDownNext(int how) {
  if (!readyForData()) return false;
  if (next_ != nullptr) return next_->ShutDown(how);
  return socketShutdown(owner_->handle_) == 0;
}
