#pragma once
// Whether the user asked to abort the network work of the calling thread.
// The progress machinery installs its handler here; besides, a worker
// thread that was asked to stop counts as aborted, and so does one whose
// bound of all online checks has passed (OnlineChecksBound).
class EscapeQueryIfc {
 public:
  virtual ~EscapeQueryIfc() = default;
  virtual bool shouldEscape() = 0;
};

// The query stays owned by its caller; null removes it.
void setEscapeQuery(EscapeQueryIfc* query) noexcept;
bool netShouldEscape();

// Installs a query for its lifetime and puts the one before back after.
class ScopedEscapeQuery {
 public:
  explicit ScopedEscapeQuery(EscapeQueryIfc* query) noexcept;
  ~ScopedEscapeQuery();
  ScopedEscapeQuery(const ScopedEscapeQuery&) = delete;
  ScopedEscapeQuery& operator=(const ScopedEscapeQuery&) = delete;

 private:
  EscapeQueryIfc* previous_;
};
