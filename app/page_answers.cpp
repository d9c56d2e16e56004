#include "app/page_answers.h"

void PageAnswers::received(const Channel& channel) {
  if (!channel) return;
  QMutexLocker locker(&lock);
  owed.insert(channel.get());
}

void PageAnswers::success(const Channel& channel, const QString& response) {
  if (!channel) return;
  channel->Success(CefString(response.toStdU16String()));
  giveBack(channel);
}

void PageAnswers::failure(const Channel& channel, int errorCode, const QString& message) {
  if (!channel) return;
  channel->Failure(errorCode, CefString(message.toStdU16String()));
  giveBack(channel);
}

void PageAnswers::giveBack(const Channel& channel) {
  {
    QMutexLocker locker(&lock);
    if (!owed.remove(channel.get())) return;
  }
  // The caller's own reference keeps the channel alive past this release.
  channel->Release();
}
