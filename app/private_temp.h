#pragma once
#include <QString>
// Points the process's temporary folder (TMPDIR, and with it Qt's temp path) at a private per-user
// folder (mode 0700) under the system temporary path, so no other user can plant pages in the unpacked
// page set or read the cookie store. Returns the folder, or an empty text when none could be made safe.
QString usePrivateTempFolder();
