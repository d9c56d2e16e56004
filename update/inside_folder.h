#pragma once
// Paths below a root folder that must stay inside it once symbolic links are resolved: what the
// unpacking and the downloads write goes only where these allow.

#include <QString>

// Whether a canonical path is the canonical root or lies below it.
bool insideRoot(const QString& canonicalPath, const QString& canonicalRoot);

// Steps from folder into its child component, making it when asked and missing. A symbolic link is
// followed only when it ends in a folder inside the root; anything else in the way refuses the step.
bool enterFolder(QString* folder, const QString& component, const QString& canonicalRoot, bool create);
