/*
 * Turns text sent by a client into one escaped, length-capped log line, and rations such lines per
 * client and across all clients within a one-minute window.
 */
#include "app/channel_log.h"

QString channelLogText(const QString& text, int maxChars) {
  QString out;
  const int shown = qMin(text.size(), maxChars);
  out.reserve(shown + 16);
  for (int i = 0; i < shown; ++i) {
    const QChar c = text.at(i);
    switch (c.unicode()) {
      case '\n': out += QLatin1String("\\n"); break;
      case '\r': out += QLatin1String("\\r"); break;
      case '\t': out += QLatin1String("\\t"); break;
      case '\\': out += QLatin1String("\\\\"); break;
      default:
        // Besides C0 controls and DEL, other control characters and line or paragraph separators
        // are escaped too; the width 2 is only a minimum, so U+2028 shows as \x2028.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control ||
            c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  if (text.size() > shown) out += QStringLiteral("... (%1 more characters)").arg(text.size() - shown);
  return out;
}

bool ChannelLogBudget::allow(int* clientLines) {
  // An invalid timer means this is the first call. After 60 s a new window starts and clears the
  // shared count and the refusal flag, but not the per-client counts that callers keep.
  if (!window_.isValid() || window_.elapsed() > 60000) {
    window_.start();
    inWindow_ = 0;
    refused_ = false;
  }
  // A refused line counts nothing.
  if (*clientLines >= kPerClient || inWindow_ >= kPerMinute) return false;
  ++*clientLines;
  ++inWindow_;
  return true;
}

bool ChannelLogBudget::firstRefusal() {
  if (refused_) return false;
  refused_ = true;
  return true;
}
