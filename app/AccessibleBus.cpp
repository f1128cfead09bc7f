#include "app/AccessibleBus.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <algorithm>

#include "app/Edit.h"

namespace vantoril {

namespace {

// Where Qt's bridge takes the calls for the accessible objects, on the
// connection it names after the accessibility bus; an object's path ends
// with its accessible id.
const char* const kConnectionName = "a11y";
const char* const kObjectsPath = "/org/a11y/atspi/accessible";
const char* const kTextInterface = "org.a11y.atspi.Text";
constexpr uint kWindowCoordinates = 1;  // the other types are the screen's

// The window an object's extents are measured from, as the bridge finds it:
// its nearest ancestor (or itself) in the role of a window.
QAccessibleInterface* WindowOf(QAccessibleInterface* object) {
  while (object && object->role() != QAccessible::Window) object = object->parent();
  return object;
}

// The bridge's object, with the range extents of TEdit boxes answered here.
class RangeExtents final : public QDBusVirtualObject {
 public:
  explicit RangeExtents(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge_(bridge) {}

  QString introspect(const QString& path) const override { return bridge_ ? bridge_->introspect(path) : QString(); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (!bridge_) return false;
    if (message.interface() == QLatin1String(kTextInterface) &&
        message.member() == QLatin1String("GetRangeExtents") && message.arguments().size() == 3) {
      if (QAccessibleInterface* object = Object(message.path()))
        if (auto* edit = qobject_cast<TEdit*>(object->object())) {
          const QList<QVariant> arguments = message.arguments();
          const QRect extents = Extents(*object, *edit, arguments.at(0).toInt(), arguments.at(1).toInt(),
                                        arguments.at(2).toUInt() == kWindowCoordinates);
          return connection.send(message.createReply(
              QList<QVariant>{extents.x(), extents.y(), extents.width(), extents.height()}));
        }
    }
    return bridge_->handleMessage(message, connection);
  }

 private:
  // The accessible object a path of the bridge's stands for, if any.
  static QAccessibleInterface* Object(const QString& path) {
    const QString prefix = QLatin1String(kObjectsPath) + QLatin1Char('/');
    if (!path.startsWith(prefix)) return nullptr;
    bool number = false;
    const uint id = QStringView(path).mid(prefix.size()).toUInt(&number);
    return number ? QAccessible::accessibleInterface(id) : nullptr;
  }

  // The cells of characters start to end - 1 (-1: to the end) on the
  // screen, or in the window's coordinates; an empty range has none.
  static QRect Extents(QAccessibleInterface& object, const TEdit& edit, int start, int end, bool in_window) {
    const int length = edit.Length();
    if (end == -1 || end > length) end = length;
    start = std::max(start, 0);
    if (start >= end) return {};
    QRect extents = edit.RangeCell(start, end);
    extents.moveTopLeft(edit.mapToGlobal(extents.topLeft()));
    if (in_window)
      if (QAccessibleInterface* window = WindowOf(&object)) extents.translate(-window->rect().topLeft());
    return extents;
  }

  QPointer<QDBusVirtualObject> bridge_;
};

// Wraps the bridge's object on the bus, once.
void WrapBridge() {
  QDBusConnection connection{QLatin1String(kConnectionName)};
  if (!connection.isConnected()) return;
  const QString path = QLatin1String(kObjectsPath);
  auto* bridge = qobject_cast<QDBusVirtualObject*>(connection.objectRegisteredAt(path));
  if (!bridge || dynamic_cast<RangeExtents*>(bridge)) return;
  auto* wrapped = new RangeExtents(bridge);  // goes with the bridge's object
  connection.unregisterObject(path, QDBusConnection::UnregisterNode);
  if (!connection.registerVirtualObject(path, wrapped, QDBusConnection::SubPath)) {
    // Back to the bridge alone rather than nothing.
    delete wrapped;
    connection.registerVirtualObject(path, bridge, QDBusConnection::SubPath);
  }
}

// The bridge registers its object right after it has turned accessibility
// on: the wrap follows once the event loop turns.
class BridgeWatch final : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool active) override {
    if (active) QTimer::singleShot(0, [] { WrapBridge(); });
  }
};

}  // namespace

void InstallAccessibleBus() {
  static BridgeWatch* const watch = [] {
    auto* installed = new BridgeWatch;
    QAccessible::installActivationObserver(installed);
    return installed;
  }();
  (void)watch;
  if (QAccessible::isActive()) QTimer::singleShot(0, [] { WrapBridge(); });
}

}  // namespace vantoril
