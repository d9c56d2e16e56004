/*
 * Declares seven handlers with the dispatcher's shared signature; the four sound handlers never
 * answer through the callback, while the language, layout and music-feed ones do.
 */
#pragma once
// Page functions of language, keyboard layout, sounds and the music spectrum feed.

#include <QVariantMap>

#include "app/window.h"

void getDefaultLanguage(Window& w, const QVariantMap& args, const QueryCallback& cb);
void setIME(Window& w, const QVariantMap& args, const QueryCallback& cb);
void onlineMusic(Window& w, const QVariantMap& args, const QueryCallback& cb);
void alertMusic(Window& w, const QVariantMap& args, const QueryCallback& cb);
void mediaPlay(Window& w, const QVariantMap& args, const QueryCallback& cb);
void mediaStop(Window& w, const QVariantMap& args, const QueryCallback& cb);
void rgbMusicPlay(Window& w, const QVariantMap& args, const QueryCallback& cb);
