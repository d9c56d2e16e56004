/*
 * Turns the key-map XML into a KeyMap and each assignment into the player's (command, parameter)
 * pairs. parseKeyMap walks the element children of the root "map". Each element's scancode and
 * flag attributes form the key, and its type attribute plus its first child's value attribute go
 * to buildCommands. buildCommands dispatches on the type, and macro steps are parsed word by word
 * by appendMacro. Key names become codes only through the caller's lookup, apart from the four
 * left modifiers.
 */
#include "input/key_map.h"

#include <pugixml.hpp>

#include <QByteArray>
#include <QStringList>

#include "common/page_xml.h"

namespace {

const QString kPress = QStringLiteral("按下");
const QString kRelease = QStringLiteral("弹起");
const QString kMove = QStringLiteral("相对位移XY");
const QString kDelay = QStringLiteral("延迟");

// Decides whether a press or release step makes a mouse command or a keyboard command.
bool isMouseButtonName(const QString& name) {
  static const QStringList names = {QStringLiteral("左键"), QStringLiteral("右键"), QStringLiteral("中键"),
                                    QStringLiteral("前进"), QStringLiteral("后退")};
  return names.contains(name);
}

// The modifier names a macro step produces. The key code table spells some of them differently
// ("LEFT WINDOWS", "SHIFT"), so they are fixed here: every modifier a macro presses reaches the device.
QString leftModifierCode(const QString& name) {
  if (name == QLatin1String("LEFT CTRL")) return QStringLiteral("E0");
  if (name == QLatin1String("LEFT SHIFT")) return QStringLiteral("E1");
  if (name == QLatin1String("LEFT ALT")) return QStringLiteral("E2");
  if (name == QLatin1String("LEFT WIN")) return QStringLiteral("E3");
  return QString();
}

QString lookupName(const HidLookup& lookup, const QString& name) { return lookup ? lookup(name) : QString(); }

void appendMacro(const QString& value, const HidLookup& lookup, QList<Command>* out) {
  // Splitting on ')' leaves each step as word and argument: "X(A)Y(B)" gives "X(A" and "Y(B".
  const QStringList steps = value.split(QLatin1Char(')'), Qt::SkipEmptyParts);
  for (const QString& step : steps) {
    const int p = step.indexOf(QLatin1Char('('));
    // A step with no '(' or with nothing before it is skipped.
    if (p <= 0) continue;
    const QString word = step.left(p).trimmed();
    QString argument = step.mid(p + 1).toUpper().trimmed();
    // Bare modifier names gain "LEFT " so leftModifierCode catches them: "ctrl" → "CTRL" → "LEFT
    // CTRL" → "E0".
    if (argument == QLatin1String("CTRL") || argument == QLatin1String("SHIFT") ||
        argument == QLatin1String("ALT") || argument == QLatin1String("WIN"))
      argument = QStringLiteral("LEFT ") + argument;
    QString parameter = leftModifierCode(argument);
    // Other names go through the lookup, which gives empty for an unknown name or a null lookup.
    if (parameter.isEmpty()) parameter = lookupName(lookup, argument);

    QString command;
    if (word == kPress || word == kRelease) {
      const bool mouse = isMouseButtonName(argument);
      if (word == kPress)
        command = mouse ? QStringLiteral("MouseDown") : QStringLiteral("KeybroadDown");
      else
        command = mouse ? QStringLiteral("MouseUp") : QStringLiteral("KeybroadUp");
    } else if (word == kMove) {
      command = QStringLiteral("moveXY");
      // Move and delay keep the uppercased argument itself as the parameter, not a code.
      parameter = argument;
    } else if (word == kDelay) {
      command = QStringLiteral("DelayTime");
      parameter = argument;
    }
    // Steps with an unknown word or an unresolved name are dropped without error.
    if (!command.isEmpty() && !parameter.isEmpty()) out->append({command, parameter});
  }
}

QString keyCombination(const QString& value, const HidLookup& lookup) {
  const QStringList parts = value.split(QLatin1Char('+'), Qt::SkipEmptyParts);
  QString codes;
  for (int i = 0; i < parts.size(); ++i) {
    const QString code = lookupName(lookup, parts[i].toUpper().trimmed());
    // Names the lookup does not know are left out of the comma-separated code list.
    if (code.isEmpty()) continue;
    codes += code;
    if (i != parts.size() - 1) codes += QLatin1Char(',');
  }
  return codes;
}

QString mouseFunctionCode(const QString& value) {
  if (value == QLatin1String("LeftClick")) return QStringLiteral("1");
  if (value == QLatin1String("RightClick")) return QStringLiteral("2");
  if (value == QLatin1String("MiddleClick")) return QStringLiteral("4");
  if (value == QLatin1String("Back")) return QStringLiteral("8");
  if (value == QLatin1String("Forward")) return QStringLiteral("10");
  // An unknown value gives an empty code, yet the mouse pair is still appended by buildCommands.
  return QString();
}

// A decimal attribute; missing, malformed or out of range counts 0.
uint16_t attributeU16(const pugi::xml_node& node, const char* name) {
  bool ok = false;
  const uint v = QString::fromUtf8(node.attribute(name).value()).trimmed().toUInt(&ok, 10);
  // Values above 0xFFFF count 0, so "70000" gives 0 rather than a truncated value.
  return ok && v <= 0xFFFF ? static_cast<uint16_t>(v) : 0;
}

int attributeInt(const pugi::xml_node& node, const char* name) {
  bool ok = false;
  const int v = QString::fromUtf8(node.attribute(name).value()).trimmed().toInt(&ok, 10);
  return ok ? v : 0;
}

}  // namespace

QList<Command> buildCommands(const QString& type, const QString& value, const HidLookup& lookup) {
  QList<Command> out;
  if (type == QLatin1String("Macro")) {
    appendMacro(value, lookup, &out);
  } else if (type == QLatin1String("macrofun")) {
    const QString p(QChar(0xFFFF));
    if (value == QStringLiteral("自定义开关()"))
      out.append({QStringLiteral("SwitchCustom"), p});
    else if (value == QStringLiteral("打断执行()"))
      out.append({QStringLiteral("StopCustom"), p});
    else
      out.append({QString(), p});
  } else if (type == QLatin1String("Keyboard") || type == QLatin1String("HotKey")) {
    // A value with no non-empty part adds nothing; otherwise the pair is added even if every
    // lookup failed.
    if (!value.split(QLatin1Char('+'), Qt::SkipEmptyParts).isEmpty())
      out.append({QStringLiteral("keyboard"), keyCombination(value, lookup)});
  } else if (type == QLatin1String("shortcut")) {
    out.append({QStringLiteral("shortcut"), value});
  } else if (type == QLatin1String("Mouse") || type == QLatin1String("MouseFunction")) {
    out.append({QStringLiteral("mouse"), mouseFunctionCode(value)});
  } else if (type == QLatin1String("text")) {
    out.append({QStringLiteral("text"), value});
  } else if (!value.isEmpty()) {
    // Unrecognised types pass through as the command with the value as its parameter.
    out.append({type, value});
  }
  return out;
}

bool parseKeyMap(const QString& text, const HidLookup& lookup, KeyMap* map) {
  KeyMap built;
  pugi::xml_document doc;
  const bool parsed = page_xml::load(doc, text);
  const pugi::xml_node root = doc.child("map");
  if (!parsed || !root || !root.first_child()) {
    if (map) *map = built;
    return false;
  }
  for (const pugi::xml_node& element : root.children()) {
    // Elements without a child are skipped, since the value is read from the first child.
    if (element.type() != pugi::node_element || !element.first_child()) continue;
    RemapKey key;
    key.scanCode = attributeU16(element, "scancode");
    key.flag = attributeU16(element, "flag");
    CommandTask task;
    task.commands = buildCommands(QString::fromUtf8(element.attribute("type").value()),
                                  QString::fromUtf8(element.first_child().attribute("value").value()), lookup);
    task.playType = attributeInt(element, "playtype");
    task.playCount = attributeInt(element, "playcount");
    task.playDelay = attributeInt(element, "playdelay");
    task.playAuxiliary = attributeInt(element, "playauxiliary");
    // A later element with the same scancode and flag replaces an earlier one; missing attributes
    // make the key (0, 0).
    built.insert(key, task);
  }
  if (map) *map = built;
  return true;
}
