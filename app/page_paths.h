#pragma once
// Paths the pages give, resolved inside a folder of the program. A page is outside input: a path that
// leaves the folder (by "..", or through a symbolic link that points elsewhere) is refused.

#include <QString>

// folder + "/" + relative, cleaned; a null text when the result is not inside folder. folder has no
// trailing "/". The file itself need not exist; the part of the path that exists must not lead out.
QString resolveInsideFolder(const QString& folder, const QString& relative);
