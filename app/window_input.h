#pragma once
// The page functions of the mouse buttons' key map and of the keyboard capture, as rows of the
// dispatcher's table.

#include <QVariantMap>

#include "app/window.h"

void pageGetVirtualDevice(Window& w, const QVariantMap& args, const QueryCallback& cb);
void pageGetMouseButtonAccess(Window& w, const QVariantMap& args, const QueryCallback& cb);
void pageRefreshVirtualDrive(Window& w, const QVariantMap& args, const QueryCallback& cb);
void pageMouseTracks(Window& w, const QVariantMap& args, const QueryCallback& cb);
void pageModifyMouseAccel(Window& w, const QVariantMap& args, const QueryCallback& cb);
