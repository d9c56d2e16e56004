#pragma once
// The shell's developer traces. Off unless asked for (QT_LOGGING_RULES="quarvelskytrel.trace.debug=true"),
// so a page query or a start does not pay for writing them.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(appTrace)
