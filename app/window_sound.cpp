/*
 * Runs the page functions for language, keyboard layout and sounds. Each named sound passes
 * soundFileInAppFolder, which keeps it inside the application folder, and play then hands it to
 * the window's single, lazily made QMediaPlayer. The spectrum feed plays a fixed file through the
 * window's AudioData and reports the outcome to the page.
 */
#include "app/window_sound.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include "common/app_trace.h"
#include "app/audio_data.h"
#include "app/ui_language.h"
#include "platform/win/keyboard_layout.h"

namespace {

// A sound file named by the page: only a file inside the application folder (no "..", no absolute
// path elsewhere, no link out of it); empty otherwise.
QString soundFileInAppFolder(const QString& relative) {
  const QString root = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
  if (root.isEmpty() || relative.isEmpty()) return {};
  const QFileInfo target(root + "/" + relative);
  const QString resolved = target.canonicalFilePath();
  // The canonical path resolves links and "..", and is empty for a missing file; the trailing
  // slash stops a sibling folder whose name starts with the root's from matching.
  if (resolved.isEmpty() || !resolved.startsWith(root + "/") || !QFileInfo(resolved).isFile()) return {};
  return resolved;
}

void play(Window& w, const QString& file) {
  if (file.isEmpty()) {
    qCDebug(appTrace) << "sound file refused";
    return;
  }
  QMediaPlayer* player = w.soundPlayer();
  // There is one player, so a new sound replaces the one playing.
  player->setMedia(QUrl::fromLocalFile(file));
  player->play();
}

}  // namespace

QMediaPlayer* Window::soundPlayer() {
  if (!mediaPlayer) mediaPlayer = new QMediaPlayer();
  return mediaPlayer;
}

void getDefaultLanguage(Window& w, const QVariantMap&, const QueryCallback& cb) {
  w.jsCallbackSuccess(cb, userLanguageCode());
}

void setIME(Window& w, const QVariantMap&, const QueryCallback& cb) {
  LoadKeyboardLayoutW(u"0x0409", KLF_ACTIVATE | KLF_SETFORPROCESS);
  w.jsCallbackSuccess(cb, "SetIME success!");
}

void onlineMusic(Window& w, const QVariantMap&, const QueryCallback&) { play(w, soundFileInAppFolder("online.wav")); }

void alertMusic(Window& w, const QVariantMap&, const QueryCallback&) { play(w, soundFileInAppFolder("alert.mp3")); }

// "volume" is sent by the pages but plays no part.
void mediaPlay(Window& w, const QVariantMap& args, const QueryCallback&) {
  const QVariant path = args.value("path");
  // A path that is not a string is dropped without playing or logging.
  if (path.type() != QVariant::String) return;
  play(w, soundFileInAppFolder(path.toString()));
}

void mediaStop(Window& w, const QVariantMap&, const QueryCallback&) {
  // A null player means nothing has played yet, so there is nothing to stop.
  if (QMediaPlayer* player = w.existingSoundPlayer()) player->stop();
}

void rgbMusicPlay(Window& w, const QVariantMap&, const QueryCallback& cb) {
  AudioData* feed = w.musicFeed();
  // A missing feed or a refused source both give the same failure answer.
  if (!feed || !feed->setSource(QCoreApplication::applicationDirPath() + "/ttd.mp3")) {
    w.jsCallbackFailure(cb, 0, "RGBMusicPlay failed");
    return;
  }
  feed->playMusic();
  w.jsCallbackSuccess(cb, "RGBMusicPlay success");
}
