// qs_pack [--exclude NAME]... [--prefix TEXT] FOLDER OUTPUT [VERSION]: packs every file below FOLDER into
// the packed file set OUTPUT, each entry named by TEXT followed by its path relative to FOLDER; top-level
// files or folders named by --exclude are left out.

#include "tools/pack_writer.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments();
  args.removeFirst();
  QStringList exclude;
  QString prefix;
  while (args.size() >= 2 && (args.first() == QLatin1String("--exclude") || args.first() == QLatin1String("--prefix"))) {
    if (args.first() == QLatin1String("--exclude"))
      exclude.append(args.at(1));
    else
      prefix = args.at(1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: qs_pack [--exclude NAME]... [--prefix TEXT] FOLDER OUTPUT [VERSION]\n");
    return 2;
  }
  const QString version = args.size() == 3 ? args.at(2) : QStringLiteral("1.0");
  QString error;
  if (!writePackedFolder(args.at(0), args.at(1), version, &error, exclude, prefix)) {
    std::fprintf(stderr, "qs_pack: %s\n", qPrintable(error));
    return 1;
  }
  return 0;
}
