#pragma once
// A shared library opened when first needed rather than linked: every library the program links is
// mapped and relocated before main, and the start page needs none of these. The library stays
// loaded for the rest of the process.

#include <dlfcn.h>
#include <string>

class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) {
      const char* why = dlerror();
      error_ = std::string(soname) + " could not be loaded" + (why ? std::string(": ") + why : std::string());
    }
  }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Looks a function up into slot (typed from the library's own header); after the first failure,
  // nothing more is looked up.
  template <typename Fn>
  bool resolve(const char* name, Fn& slot) {
    if (!error_.empty()) return false;
    slot = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (!slot) error_ = soname_ + " lacks " + name;
    return slot != nullptr;
  }

  bool ok() const { return error_.empty(); }
  // Which library could not be loaded, or which function it lacks; empty when everything was found.
  const std::string& error() const { return error_; }

 private:
  std::string soname_;
  void* handle_;
  std::string error_;
};
