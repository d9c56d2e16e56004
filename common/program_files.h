#pragma once
// What counts as one of the program's own files: the one rule every writer calls (the page file
// functions, unpacking packages, downloads) before it writes, so no writer replaces what the program
// runs or loads, and no writer puts a program of its own anywhere.

#include <QByteArray>
#include <QString>

// Whether writing path would replace something the program runs or loads: a program (an ELF image or a
// "#!" script, whatever its mode: a FAT or NTFS mount marks every file executable), a library, or, in
// the application folder, the program, its query worker, the driver host, the updater (also its
// "Updater-new" hand-over copy), the crash reporter, the page set, the sounds or Qt's qt.conf. A link
// counts as what it points to.
bool isProgramFile(const QString& path);

// Whether bytes that begin so are a program: an ELF image (program or library) or a "#!" script. What
// a writer is about to write is judged by this, whatever its name and folder.
bool isProgramImage(const QByteArray& head);
// The same for the bytes of the file at path; a file that cannot be read counts as a program.
bool holdsProgramImage(const QString& path);
