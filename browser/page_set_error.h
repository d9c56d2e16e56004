#pragma once
// The page shown in place of the program's pages when its page set (skn.dat) is missing or damaged:
// what is wrong and what to do, in the pages' theme. It is served sandboxed, so it never gets the
// page bridge.

#include <QByteArray>

QByteArray pageSetErrorPage();
