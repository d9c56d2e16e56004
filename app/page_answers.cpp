#include "app/page_answers.h"

void PageAnswers::success(const Channel& channel, const QString& response) {
  if (!channel) return;
  channel->Success(CefString(response.toStdU16String()));
  // The caller's own reference keeps the channel alive past this release.
  references_.giveBack(channel.get());
}

void PageAnswers::failure(const Channel& channel, int errorCode, const QString& message) {
  if (!channel) return;
  channel->Failure(errorCode, CefString(message.toStdU16String()));
  references_.giveBack(channel.get());
}
