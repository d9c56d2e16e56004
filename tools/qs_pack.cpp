// qs_pack [--exclude NAME]... FOLDER OUTPUT [VERSION]: packs every file below FOLDER into the packed file
// set OUTPUT, each entry named by its path relative to FOLDER; top-level files or folders named by
// --exclude are left out.

#include "tools/pack_writer.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  QStringList exclude;
  while (args.size() >= 2 && args.first() == QLatin1String("--exclude")) {
    exclude.append(args.at(1));
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: qs_pack [--exclude NAME]... FOLDER OUTPUT [VERSION]\n");
    return 2;
  }
  const QString version = args.size() == 3 ? args.at(2) : QStringLiteral("1.0");
  QString error;
  if (!writePackedFolder(args.at(0), args.at(1), version, &error, exclude)) {
    std::fprintf(stderr, "qs_pack: %s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
