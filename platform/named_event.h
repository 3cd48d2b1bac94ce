// Pulsed named event: a per-user file <user temp>/<name>.event holding a
// generation counter. A pulse adds one; a waiter waits until the counter differs
// from the value it last saw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

class NamedEvent {
 public:
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;

  // Adds one to the generation counter (under a lock). False on an I/O error.
  bool pulse();

  // Waits until the counter differs from the value last seen by this handle
  // (the value at open, then at each successful wait), or timeoutMs passes.
  // True when a pulse was seen.
  bool wait(uint32_t timeoutMs);

  const std::string& path() const { return path_; }

 private:
  friend std::unique_ptr<NamedEvent> createNamedEvent(const std::string&);
  friend std::unique_ptr<NamedEvent> openNamedEvent(const std::string&);
  NamedEvent(std::string path, uint64_t seen) : path_(std::move(path)), seen_(seen) {}
  std::string path_;
  uint64_t seen_;
};

// Creates the event file (or opens it when it exists). nullptr on error.
std::unique_ptr<NamedEvent> createNamedEvent(const std::string& name);
// Opens an existing event; nullptr when nobody created it.
std::unique_ptr<NamedEvent> openNamedEvent(const std::string& name);

}  // namespace platform
