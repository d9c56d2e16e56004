#pragma once
// Packages from the page host are unpacked into a staging folder inside the data folder first, then
// moved into place, so a package that would replace one of the program's own files (the data folder is
// the program's folder), put a program (an ELF image or a script) anywhere, or write through a link out
// of the data folder changes nothing. What counts as a program is the one rule of
// common/program_files.h.

#include <QString>

// Unpacks the downloaded set at setPath (deleted once read) into dataDir; false, with nothing moved
// into dataDir, when the set fails or any entry is refused.
bool unpackDownloadStaged(const QString& setPath, const QString& dataDir);
// The page's unpack request: the set at setPath (inside dataDir) into dataDir + unPath, with the same
// refusals.
bool unpackRequestStaged(const QString& setPath, const QString& unPath, const QString& dataDir);
