#pragma once
// Whether the user asked to abort the network work of the calling thread.
// The progress machinery installs its handler here; without one nothing
// is ever aborted.
class EscapeQueryIfc {
 public:
  virtual ~EscapeQueryIfc() = default;
  virtual bool shouldEscape() = 0;
};

// The query stays owned by its caller; null removes it.
void setEscapeQuery(EscapeQueryIfc* query) noexcept;
bool netShouldEscape();
