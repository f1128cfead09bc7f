#include "controls/accessible/AccessibleBus.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <algorithm>

#include "controls/edit/Edit.h"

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

// A range of text as the bus carries it: its offsets, its characters and
// a value for the caller's use (none here).
struct TextRange {
  int start = 0, end = 0;
  QString text;
};
QDBusArgument& operator<<(QDBusArgument& argument, const TextRange& range) {
  argument.beginStructure();
  argument << range.start << range.end << range.text << QDBusVariant(QVariant(QString()));
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, TextRange& range) {
  argument.beginStructure();
  QDBusVariant value;
  argument >> range.start >> range.end >> range.text >> value;
  argument.endStructure();
  return argument;
}

// The bridge's object, with the range extents of TEdit boxes answered here.
class RangeExtents final : public QDBusVirtualObject {
 public:
  explicit RangeExtents(QDBusVirtualObject* bridge) : QDBusVirtualObject(bridge), bridge_(bridge) {}

  QString introspect(const QString& path) const override { return bridge_ ? bridge_->introspect(path) : QString(); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (!bridge_) return false;
    if (message.interface() == QLatin1String(kTextInterface)) {
      const QList<QVariant> arguments = message.arguments();
      QAccessibleInterface* object = Object(message.path());
      auto* edit = object ? qobject_cast<TEdit*>(object->object()) : nullptr;
      if (edit && message.member() == QLatin1String("GetRangeExtents") && arguments.size() == 3) {
        const QRect extents = Extents(*object, *edit, arguments.at(0).toInt(), arguments.at(1).toInt(),
                                      arguments.at(2).toUInt() == kWindowCoordinates);
        return connection.send(
            message.createReply(QList<QVariant>{extents.x(), extents.y(), extents.width(), extents.height()}));
      }
      // The bridge leaves this one unanswered: the caller would wait for
      // its timeout.
      if (edit && message.member() == QLatin1String("GetBoundedRanges"))
        return connection.send(message.createReply(QVariant::fromValue(NoRanges())));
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

  // No ranges, in the form the bus carries them. (The libatspi of Debian 12
  // crashes on reading a range in this form, its value a variant: an
  // answer that names none is the one its callers can take.)
  static QDBusArgument NoRanges() {
    QDBusArgument ranges;
    ranges.beginArray(QMetaType::fromType<TextRange>());
    ranges.endArray();
    return ranges;
  }

  QPointer<QDBusVirtualObject> bridge_;
};

// Wraps the bridge's object on the bus, once.
void WrapBridge() {
  qDBusRegisterMetaType<TextRange>();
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
  // Whether a screen reader listens is asked once the event loop turns (the
  // question reads the display): it is not the window's to ask before its map.
  QTimer::singleShot(0, [] {
    if (QAccessible::isActive()) WrapBridge();
  });
}

}  // namespace vantoril
