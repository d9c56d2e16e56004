/*
 * Watches USB devices come and go. start opens a nonblocking datagram socket, either the kernel's
 * uevent netlink socket or the Unix socket named by QS_UEVENT_SOCKET, and hands it to a
 * QSocketNotifier. Each read notification runs readEvents, which drains every queued datagram
 * through parseEvent and emits deviceInterfaceChanged for USB device add or remove messages. The
 * object owns the descriptor and the notifier.
 */
#include "app/device_watcher.h"

#include <QList>
#include <cstring>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/cef/cef_logging.h"

DeviceWatcher::DeviceWatcher(QObject* parent) : QObject(parent) {}

DeviceWatcher::~DeviceWatcher() {
  // The notifier goes before the descriptor it watches is closed.
  notifier.reset();
  if (fd >= 0) ::close(fd);
}

bool DeviceWatcher::start() {
  // A second start keeps the socket already open and reports success.
  if (fd >= 0) return true;
  const QByteArray testSocket = qgetenv("QS_UEVENT_SOCKET");
  if (!testSocket.isEmpty()) {
    fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || size_t(testSocket.size()) >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, testSocket.constData(), size_t(testSocket.size()));
    ::unlink(addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
      return false;
    }
  } else {
    fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = 1;  // the kernel's own event group
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      LOG(INFO) << "Application Error: device events are not available";
      if (fd >= 0) ::close(fd);
      fd = -1;
      return false;
    }
  }
  notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
  return true;
}

void DeviceWatcher::readEvents() {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // On the nonblocking socket, recv fails once the queue is empty, which ends the drain; an
    // error or zero length ends it too.
    if (n <= 0) return;
    Change change;
    // recv cuts a datagram longer than the 8192-byte buffer.
    if (parseEvent(QByteArray(buffer, int(n)), &change)) emit deviceInterfaceChanged(change);
  }
}

bool DeviceWatcher::parseEvent(const QByteArray& message, Change* change) {
  // "ACTION@DEVPATH" then NUL-separated KEY=VALUE lines.
  QByteArray action, subsystem, devtype;
  for (const QByteArray& field : message.split('\0')) {
    if (field.startsWith("ACTION=")) action = field.mid(7);
    else if (field.startsWith("SUBSYSTEM=")) subsystem = field.mid(10);
    else if (field.startsWith("DEVTYPE=")) devtype = field.mid(8);
  }
  // Only whole USB devices count; for example, SUBSYSTEM=usb with DEVTYPE=usb_interface is
  // ignored.
  if (subsystem != "usb" || devtype != "usb_device") return false;
  if (action == "add") *change = Arrival;
  else if (action == "remove") *change = Removal;
  else return false;
  return true;
}
