#include "update/unpack_staging.h"

#include "common/app_globals.h"
#include "common/program_files.h"
#include "platform/cef/cef_logging.h"
#include "update/packed_data_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Neither one of the program's own files is replaced nor a program of the package's own put anywhere.
bool mayWrite(const QString& target, const QString& staged) {
  return !isProgramFile(target) && !holdsProgramImage(staged);
}

}  // namespace

bool unpackDownloadStaged(const QString& setPath, const QString& dataDir) {
  return PackedDataFile::unpackDownloaded(setPath, dataDir, nullptr, mayWrite);
}

bool unpackRequestStaged(const QString& setPath, const QString& unPath, const QString& dataDir) {
  return PackedDataFile::unPackFile(setPath, unPath, dataDir, nullptr, mayWrite);
}
