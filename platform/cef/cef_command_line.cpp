/*
 * Implements the command-line object over Qt strings. Text or argv is parsed into a program, a map
 * of switches, the order in which switch names were first seen, and plain arguments; argvList
 * rebuilds these in a fixed layout. Every member guards the four fields with one mutex, so a
 * shared instance can be used from several threads. init clears everything and then refills it
 * under the lock.
 */
#include "platform/cef/cef_command_line.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

namespace {

// Switches start with "--" or "-"; "--" alone ends them.
bool splitSwitch(const QString& arg, QString& name, QString& value, bool& hasValue) {
  QString rest;
  if (arg.startsWith("--"))
    rest = arg.mid(2);
  else if (arg.startsWith("-") && arg.size() > 1)
    rest = arg.mid(1);
  else
    return false;
  if (rest.isEmpty()) return false;
  const int eq = rest.indexOf('=');
  hasValue = eq >= 0;
  name = hasValue ? rest.left(eq) : rest;
  value = hasValue ? rest.mid(eq + 1) : QString();
  return !name.isEmpty();
}

class CommandLineImpl : public CefCommandLine {
 public:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefCommandLine> Copy() override {
    CefRefPtr<CommandLineImpl> copy = new CommandLineImpl;
    QMutexLocker lock(&mutex_);
    copy->program_ = program_;
    copy->switches_ = switches_;
    copy->switchOrder_ = switchOrder_;
    copy->arguments_ = arguments_;
    return copy.get();
  }
  void InitFromArgv(int argc, const char* const* argv) override {
    QStringList args;
    // A null argv reads as no arguments, and a null entry reads as an empty string.
    for (int i = 0; i < argc && argv; ++i) args << QString::fromLocal8Bit(argv[i] ? argv[i] : "");
    init(args);
  }
  void InitFromString(const CefString& command_line) override {
    init(QProcessSplit(command_line.ToQString()));
  }
  void Reset() override {
    QMutexLocker lock(&mutex_);
    program_.clear();
    switches_.clear();
    switchOrder_.clear();
    arguments_.clear();
  }
  void GetArgv(std::vector<CefString>& argv) override {
    argv.clear();
    for (const QString& a : argvList()) argv.push_back(CefString(a));
  }
  CefString GetCommandLineString() override {
    QStringList parts;
    // A part containing a space is wrapped in double quotes, so a b becomes "a b", which
    // QProcessSplit reads back as one part.
    for (const QString& a : argvList()) parts << (a.contains(' ') ? "\"" + a + "\"" : a);
    return CefString(parts.join(' '));
  }
  CefString GetProgram() override {
    QMutexLocker lock(&mutex_);
    return CefString(program_);
  }
  void SetProgram(const CefString& program) override {
    QMutexLocker lock(&mutex_);
    program_ = program.ToQString();
  }
  bool HasSwitches() override {
    QMutexLocker lock(&mutex_);
    return !switches_.isEmpty();
  }
  bool HasSwitch(const CefString& name) override {
    QMutexLocker lock(&mutex_);
    return switches_.contains(name.ToQString());
  }
  CefString GetSwitchValue(const CefString& name) override {
    QMutexLocker lock(&mutex_);
    return CefString(switches_.value(name.ToQString()));
  }
  void GetSwitches(SwitchMap& switches) override {
    QMutexLocker lock(&mutex_);
    switches.clear();
    for (auto it = switches_.begin(); it != switches_.end(); ++it) switches[CefString(it.key())] = CefString(it.value());
  }
  void AppendSwitch(const CefString& name) override { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString& name, const CefString& value) override {
    QMutexLocker lock(&mutex_);
    const QString n = name.ToQString();
    // A repeated name keeps its first position in switchOrder_; only its value is replaced.
    if (!switches_.contains(n)) switchOrder_ << n;
    switches_[n] = value.ToQString();
  }
  bool HasArguments() override {
    QMutexLocker lock(&mutex_);
    return !arguments_.isEmpty();
  }
  void GetArguments(ArgumentList& arguments) override {
    QMutexLocker lock(&mutex_);
    arguments.clear();
    for (const QString& a : arguments_) arguments.push_back(CefString(a));
  }
  void AppendArgument(const CefString& argument) override {
    QMutexLocker lock(&mutex_);
    arguments_ << argument.ToQString();
  }
  void PrependWrapper(const CefString& wrapper) override {
    QMutexLocker lock(&mutex_);
    // The old program becomes the first plain argument and the wrapper becomes the program.
    arguments_.prepend(program_);
    program_ = wrapper.ToQString();
  }

 private:
  // Splits a command line text at blanks, keeping double-quoted parts together.
  static QStringList QProcessSplit(const QString& text) {
    QStringList out;
    QString cur;
    // any marks that a part has begun even if it holds no characters. So a "b c" "" splits into a,
    // b c and an empty part, while runs of blanks add nothing.
    bool quoted = false, any = false;
    for (QChar c : text) {
      if (c == '"') {
        quoted = !quoted;
        any = true;
      } else if (c.isSpace() && !quoted) {
        if (any) out << cur;
        cur.clear();
        any = false;
      } else {
        cur += c;
        any = true;
      }
    }
    if (any) out << cur;
    return out;
  }

  void init(const QStringList& args) {
    // Reset takes the mutex itself and QMutex is not recursive, so it must run before the lock
    // below is taken.
    Reset();
    QMutexLocker lock(&mutex_);
    if (args.isEmpty()) return;
    program_ = args.first();
    bool switchesDone = false;
    for (int i = 1; i < args.size(); ++i) {
      const QString& a = args[i];
      // Only the first "--" is dropped. After it every item, including a later "--" or "-x", is a
      // plain argument.
      if (!switchesDone && a == "--") {
        switchesDone = true;
        continue;
      }
      QString name, value;
      bool hasValue = false;
      if (!switchesDone && splitSwitch(a, name, value, hasValue)) {
        if (!switches_.contains(name)) switchOrder_ << name;
        switches_[name] = value;
      } else {
        arguments_ << a;
      }
    }
  }

  QStringList argvList() {
    QMutexLocker lock(&mutex_);
    QStringList out;
    out << program_;
    for (const QString& n : switchOrder_) {
      const QString v = switches_.value(n);
      // A switch with an empty value is written bare, so "--x=" read in comes back out as "--x".
      out << (v.isEmpty() ? "--" + n : "--" + n + "=" + v);
    }
    // Arguments always follow a "--", so an argument that begins with "-" reads back as an
    // argument rather than a switch.
    if (!arguments_.isEmpty()) {
      out << "--";
      out << arguments_;
    }
    return out;
  }

  QMutex mutex_;
  QString program_;
  QHash<QString, QString> switches_;
  QStringList switchOrder_;
  QStringList arguments_;

  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

}  // namespace

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() { return new CommandLineImpl; }

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  // Made on the first call; a function-local static is initialised once even with concurrent
  // callers, and the instance is held until static destruction at exit.
  static CefRefPtr<CefCommandLine> global = new CommandLineImpl;
  return global;
}
