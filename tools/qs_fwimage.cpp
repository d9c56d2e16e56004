// Writes a firmware image for a device model: qs_fwimage MODEL PAYLOAD_FILE OUT [--check N] [--version VV]
// The check value defaults to the one the simulated device computes: the 32-bit sum of the payload
// bytes. --version puts a two-character version text at the payload's start, which the simulator
// reports as the device's version after a successful flash.

#include "device/firmware_image.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  bool haveCheck = false;
  quint32 check = 0;
  QString version;
  for (int i = 0; i < args.size();) {
    if (args[i] == "--check" && i + 1 < args.size()) {
      bool ok = false;
      check = args[i + 1].toUInt(&ok, 0);
      if (!ok) {
        std::fprintf(stderr, "qs_fwimage: bad check value\n");
        return 2;
      }
      haveCheck = true;
      args.erase(args.begin() + i, args.begin() + i + 2);
    } else if (args[i] == "--version" && i + 1 < args.size()) {
      version = args[i + 1];
      args.erase(args.begin() + i, args.begin() + i + 2);
    } else {
      ++i;
    }
  }
  if (args.size() != 3 || args[0].isEmpty() || args[0].size() > firmware_layout::kModelIdUnits ||
      (!version.isEmpty() && version.toLatin1().size() != 2)) {
    std::fprintf(stderr, "usage: qs_fwimage MODEL(1-14 chars) PAYLOAD_FILE OUT [--check N] [--version VV]\n");
    return 2;
  }
  QFile in(args[1]);
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "qs_fwimage: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  QByteArray payload = in.read(firmware_layout::kMaxCleanPayload + 1);
  if (!version.isEmpty()) payload.replace(0, 2, version.toLatin1());
  if (payload.isEmpty() || payload.size() > firmware_layout::kMaxCleanPayload) {
    std::fprintf(stderr, "qs_fwimage: the payload must hold 1 to %d bytes\n", firmware_layout::kMaxCleanPayload);
    return 1;
  }
  if (!haveCheck) check = FirmwareImage::byteSum(payload);
  QSaveFile out(args[2]);
  if (!out.open(QIODevice::WriteOnly) || out.write(FirmwareImage::build(args[0], payload, check)) < 0 ||
      !out.commit()) {
    std::fprintf(stderr, "qs_fwimage: cannot write %s\n", qPrintable(args[2]));
    return 1;
  }
  return 0;
}
