// The operations' own states made so far, in one list, for
// ForgetOperationStates (operation_state.h).
#include "operation_state.h"

namespace {
// every operation's state made so far, the latest first
OperationStateBase* made = nullptr;
}  // namespace

OperationStateBase::OperationStateBase(void (*forget)(OperationStateBase*)) : forget_(forget), next_(made) {
  made = this;
}

OperationStateBase::~OperationStateBase() {
  for (OperationStateBase** link = &made; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      return;
    }
  }
}

void ForgetOperationStates() {
  for (OperationStateBase* state = made; state != nullptr; state = state->next_) state->forget_(state);
}
