// A harmless plugin for tests under the platform theme interface's name, keyed by the themes desktops
// ask for: Qt loads such a plugin while the application object is being made. Loading it leaves a
// marker (leave_marker.cpp); it makes no theme.

#include <QObject>

class ThemeMarkerPlugin : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "theme_marker_plugin.json")
};

#include "theme_marker_plugin.moc"
