// A harmless image plugin for tests: loading it leaves a marker (leave_marker.cpp).

#include <QImageIOPlugin>

class MarkerPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "marker_plugin.json")

 public:
  Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
  QImageIOHandler* create(QIODevice*, const QByteArray& = QByteArray()) const override { return nullptr; }
};

#include "marker_plugin.moc"
