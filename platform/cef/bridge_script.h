#pragma once
// The script that installs the page bridge in a document (see bridge_script.cpp).

#include <QString>
#include <QStringList>

namespace cef_internal {

// baseUrl: "http://<page host>/.qs-bridge/<browser token>/".
QString bridgeScriptSource(const QStringList& allowedOrigins, const QString& baseUrl);

}  // namespace cef_internal
