// State that belongs to one operation alone (the pointer of OnMouse, the
// frame counter, each of the overlay's fonts) is a static local to it, made
// on the operation's first call and kept to the end of the process:
//
//   static OperationState<FrameCounter> counter(now);  // made on the first call
//   FrameCounter& state = counter.Get(now);
//
// ForgetOperationStates() drops every one made so far (a font is released
// then), and each is made again on its operation's next call, as on its
// first. The program never calls it: a test suite run whole in one process
// does, so that each of its cases begins as a process begins.
#pragma once

#include <optional>
#include <utility>

void ForgetOperationStates();

class OperationStateBase {
 public:
  OperationStateBase(const OperationStateBase&) = delete;
  OperationStateBase& operator=(const OperationStateBase&) = delete;

 protected:
  // joins the states ForgetOperationStates drops, with how to drop this one
  explicit OperationStateBase(void (*forget)(OperationStateBase*));
  ~OperationStateBase();

 private:
  friend void ForgetOperationStates();
  void (*forget_)(OperationStateBase*);
  OperationStateBase* next_;
};

template <typename State>
class OperationState final : OperationStateBase {
 public:
  // made here, on the operation's first call, so that it goes at exit in
  // the order a plain static local would (before what making it first used)
  template <typename... Arguments>
  explicit OperationState(Arguments&&... arguments)
      : OperationStateBase([](OperationStateBase* base) { static_cast<OperationState*>(base)->state_.reset(); }) {
    state_.emplace(std::forward<Arguments>(arguments)...);
  }

  // the state, made again from `arguments` once it was forgotten
  template <typename... Arguments>
  State& Get(Arguments&&... arguments) {
    if (!state_) state_.emplace(std::forward<Arguments>(arguments)...);
    return *state_;
  }

 private:
  std::optional<State> state_;
};
