#pragma once
// Opening a file of a folder that pages, packages or other local programs write: only a regular file is
// read, and opening it never waits. A FIFO there would otherwise hold its reader until someone writes
// to it, and a device could be read without end.

#include <QFile>
#include <QString>

// Opens path for reading into file (closed before) when it is a regular file, the link followed; false
// for anything else or when it cannot be opened. mode adds to ReadOnly (Text, say).
bool openRegularFile(QFile& file, const QString& path, QIODevice::OpenMode mode = QIODevice::ReadOnly);
