/*
 * Keeps the handler it displaces and reinstalls it at most once.
 */
#include "platform/window/session/MessageHandlerInFront.h"

namespace vantoril {

MessageHandlerInFront::MessageHandlerInFront(QtMessageHandler handler) : previous_(qInstallMessageHandler(handler)) {}

MessageHandlerInFront::~MessageHandlerInFront() { Restore(); }

void MessageHandlerInFront::Restore() {
  // A second restore could displace a handler installed since.
  if (restored_) return;
  qInstallMessageHandler(previous_);
  restored_ = true;
}

}  // namespace vantoril
