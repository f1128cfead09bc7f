#pragma once
// A message handler of the program's put in front of Qt's message handler
// for a while: it sees every message first and hands on those it does not
// keep to the handler that was in place.
#include <QString>
#include <QtGlobal>

namespace vantoril {

class MessageHandlerInFront {
 public:
  // Installs `handler` in front of the handler in place.
  explicit MessageHandlerInFront(QtMessageHandler handler);
  // Puts the handler that was in place back, unless Restore did.
  ~MessageHandlerInFront();
  MessageHandlerInFront(const MessageHandlerInFront&) = delete;
  MessageHandlerInFront& operator=(const MessageHandlerInFront&) = delete;

  // Puts the handler that was in place back; messages can still be handed on
  // to it.
  void Restore();
  // Hands a message on to the handler that was in place. Qt gives its own
  // default handler when none was installed, so there always is one.
  void PassOn(QtMsgType type, const QMessageLogContext& context, const QString& text) const {
    previous_(type, context, text);
  }

 private:
  QtMessageHandler previous_;
  bool restored_ = false;
};

}  // namespace vantoril
